#pragma once
// Windows only: the collector's certificate checked against the CA file alone, not the
// system's roots: its chain is built from the CA file and what the collector sent (nothing is
// fetched), its top must be one of the file's CAs, every certificate in it valid now, and the
// system's SSL policy must find the expected name in it.

#include <filesystem>
#include <string>

#include "system/cert_handles_win32.h"

// The certificates of a PEM file, in a memory store; null with *error when there are none.
CertStore ReadPemCertificates(const std::filesystem::path& file, std::string* error);

// Empty when peer passes; else what is wrong, in one line.
std::string CheckCollectorCertificate(PCCERT_CONTEXT peer, HCERTSTORE cas, const std::string& name);
