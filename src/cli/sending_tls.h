#pragma once
// How station --send-to and send reach the collector: TLS with the files the command line
// names (relative to the working folder), or nothing for plain RELP.

#include <optional>

#include "cli/cli_options.h"
#include "system/fs_path.h"
#include "system/tls_connection.h"

inline std::optional<TlsSettings> SendingTls(const CliOptions& options) {
    if (options.plainRelp)
        return std::nullopt;
    TlsSettings tls;
    tls.caFile = FsPath(options.collectorCa);
    tls.certFile = FsPath(options.collectorCert);
    tls.keyFile = FsPath(options.collectorKey);
    return tls;
}
