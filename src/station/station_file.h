#pragma once
// The station file: what an engineer prepares for a station and an operator opens. UTF-8
// text (a BOM is accepted) of "key = value" lines; a line whose first non-blank character is
// '#' is a comment. Paths relative to the station file's folder are kept as written and
// resolved against that folder when used.
//
//   image = images\sample.rom
//   sha256 = 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//   device = 0a12:0001
//   mode = burn-verify
//   records = records.jsonl
//   collector = collector.line:20515
//   collector-ca = tls\line-ca.pem
//   collector-cert = tls\station-a1.pem
//   collector-key = tls\station-a1.key
//   tag line = L3
//   ask = operator
//   socket = A1 1-2.1
//   socket = A2 1-2.2

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/file_system.h"
#include "station/record_tag.h"
#include "system/tls_connection.h"

enum class StationMode { kBurnVerify, kBurn, kVerify };

// One socket of the station: the short name the operator reads and the USB port it is on.
struct StationSocket {
    std::string name;  // UTF-8, no blanks
    std::string port;  // "1-2.1"

    bool operator==(const StationSocket& other) const {
        return name == other.name && port == other.port;
    }
};

struct StationProduct {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;

    bool operator==(const StationProduct& other) const {
        return vendorId == other.vendorId && productId == other.productId;
    }
};

struct StationFile {
    std::filesystem::path image;  // as written
    std::string sha256;           // 64 lower-case hex digits; empty: not pinned
    std::optional<StationProduct> device;
    StationMode mode = StationMode::kBurnVerify;
    std::filesystem::path records;  // as written; empty: no records kept
    std::string collector;          // HOST:PORT the records are sent to; empty: not sent from here
    // Plain RELP (unencrypted, unchecked), asked for: a line's own network only.
    bool collectorPlain = false;
    // Else TLS, as written: the line CA the collector's certificate must come from, this
    // station's certificate (PEM, or PKCS#12 with its key on Windows) and its PEM key.
    std::filesystem::path collectorCa;
    std::filesystem::path collectorCert;
    std::filesystem::path collectorKey;
    std::vector<StationSocket> sockets;
    RecordTags tags;                  // "tag KEY = VALUE": copied into every record
    std::vector<std::string> asks;    // tag keys the operator enters at each Start
    std::filesystem::path simulated;  // as written: a folder of simulated devices; empty: none

    // How the file was written, so that saving it keeps its look: a byte-order mark, CRLF
    // line ends, and the comments and blank lines above its first key.
    bool bom = false;
    bool crlf = false;
    std::vector<std::string> header;
};

// The longest socket name, in characters: a tile shows it in large type.
constexpr std::size_t kMaxSocketName = 12;
// A station file is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxStationFileBytes = 64 * 1024;

// Parses the bytes of a station file. False with one line per problem in *errors ("line 3:
// unknown key 'imgae'; ..."); *file then holds what could be read.
bool ParseStationFile(const std::string& bytes, StationFile* file,
                      std::vector<std::string>* errors);

// The file's bytes: the header, then each key that has a value, in a fixed order.
std::string StationFileText(const StationFile& file);

// Reads and parses path. False with *errors when it cannot be read or parsed.
bool ReadStationFile(FileSystem& files, const std::filesystem::path& path, StationFile* file,
                     std::vector<std::string>* errors);

// "burn-verify", "burn", "verify".
const char* StationModeName(StationMode mode);
// "0a12:0001".
std::string ProductText(const StationProduct& product);
// False for anything but 1 to 4 hex digits, ':', 1 to 4 hex digits.
bool ParseProduct(const std::string& text, StationProduct* product);
// Why a socket name cannot be used, or empty when it can.
std::string SocketNameProblem(const std::string& name);

// A path from the station file made whole: a relative one against the file's folder.
std::filesystem::path ResolveStationPath(const std::filesystem::path& stationFile,
                                         const std::filesystem::path& written);
// The path as a station file at stationFile writes it: relative where it lies inside that
// file's folder, so that a station folder can be moved or copied whole; else as it is.
std::filesystem::path StationRelativePath(const std::filesystem::path& stationFile,
                                          const std::filesystem::path& whole);
// The TLS files of the collector lines, made whole against stationFile's folder; the peer's
// name is the sender's to fill in.
TlsSettings CollectorTls(const StationFile& file, const std::filesystem::path& stationFile);
// The station file's paths as written for a file at `to`, which were written for `from`
// (Save As into another folder).
void RebaseStationPaths(StationFile* file, const std::filesystem::path& from,
                        const std::filesystem::path& to);
