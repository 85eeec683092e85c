#include "station/station_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "device/usb_port.h"
#include "station/collector_address.h"
#include "station/record_line.h"
#include "system/fs_path.h"
#include "system/tls_files.h"
#include "text/utf8.h"

namespace {

const char kBom[] = "\xEF\xBB\xBF";
const char kKnownKeys[] =
    "image, sha256, device, mode, records, collector, collector-plain, collector-ca, "
    "collector-cert, collector-key, socket, tag KEY, ask, simulated";

// A carriage return counts as a blank: one left after a value, as in "a.rom\r " or on a last
// line without its line end, would otherwise become part of the name.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Shown inside quotes in an error: control characters would garble the banner.
std::string Quoted(const std::string& text) {
    std::string shown;
    for (char c : text)
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    if (shown.size() > 40)
        shown = shown.substr(0, 40) + "...";
    return "'" + shown + "'";
}

bool IsUtf8(const std::string& text) {
    std::wstring decoded;
    return DecodeUtf8(text, &decoded);
}

std::size_t CharacterCount(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The path with its separators as the platform reads them. As the platform's file system seam
// does, a backslash separates folders on POSIX systems too, so a station file written on
// Windows names the same files.
std::filesystem::path PathOf(const std::filesystem::path& path) {
#ifdef _WIN32
    return path;
#else
    std::string slashed = path.native();
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return std::filesystem::path(slashed);
#endif
}

// The lines of the text, without their ends; *crlf tells whether any ended in CRLF.
std::vector<std::string> Lines(const std::string& text, bool* crlf) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    *crlf = false;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            *crlf = true;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class Parser {
  public:
    Parser(StationFile* file, std::vector<std::string>* errors) : file_(*file), errors_(*errors) {}

    void Line(int number, const std::string& line) {
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == '#') {
            if (!seenKey_)
                file_.header.push_back(line);
            return;
        }
        seenKey_ = true;
        const auto equals = text.find('=');
        if (equals == std::string::npos) {
            Error(number, "not 'key = value': " + Quoted(text));
            return;
        }
        const std::string written = Trimmed(text.substr(0, equals));
        const std::string key = Lower(written);
        const std::string value = Trimmed(text.substr(equals + 1));
        // "tag KEY": the key is the tag's own and keeps its case.
        if (key.compare(0, 3, "tag") == 0 && key.size() > 3 && (key[3] == ' ' || key[3] == '\t')) {
            Tag(number, Trimmed(written.substr(3)), value);
            return;
        }
        if (key != "socket" && key != "ask") {
            const auto [first, isNew] = firstLine_.emplace(key, number);
            if (!isNew && IsKnown(key)) {
                Error(number, "'" + key + "' is given twice (first on line " +
                                  std::to_string(first->second) + ")");
                return;
            }
        }
        Value(number, key, value);
    }

    void End() {
        if (firstLine_.count("image") == 0)
            errors_.insert(errors_.begin(), "no image: the file needs a line 'image = FILE'");
        if (!file_.collector.empty() && file_.records.empty())
            errors_.push_back(
                "collector sends the records file: the file needs a line "
                "'records = FILE' too");
        const bool tlsFiles = !file_.collectorCa.empty() || !file_.collectorCert.empty() ||
                              !file_.collectorKey.empty();
        if (tlsFiles && file_.collector.empty())
            errors_.push_back(
                "collector-ca, -cert and -key are for sending the records: the file needs a "
                "line 'collector = HOST:PORT' too");
        else if (tlsFiles && file_.collectorPlain)
            errors_.push_back(
                "collector-plain = yes sends without TLS, so collector-ca, -cert and -key would "
                "go unused: give TLS files or plain RELP, not both");
        else if (!file_.collector.empty() && !file_.collectorPlain)
            MissingTlsFiles();
    }

  private:
    static bool IsKnown(const std::string& key) {
        return key == "image" || key == "sha256" || key == "device" || key == "mode" ||
               key == "records" || key == "collector" || key == "collector-plain" ||
               key == "collector-ca" || key == "collector-cert" || key == "collector-key" ||
               key == "simulated";
    }

    // TLS needs the line CA, this station's certificate and its key (held in a PKCS#12
    // certificate where the platform takes one).
    void MissingTlsFiles() {
        const bool keyInCert = kTlsTakesPkcs12 && IsPkcs12Name(PathOf(file_.collectorCert)) &&
                               !file_.collectorCert.empty();
        std::string missing;
        for (const auto& [key, path] :
             {std::pair<const char*, const std::filesystem::path*>{"collector-ca",
                                                                   &file_.collectorCa},
              {"collector-cert", &file_.collectorCert},
              {"collector-key", keyInCert ? nullptr : &file_.collectorKey}}) {
            if (path != nullptr && path->empty())
                missing += std::string(missing.empty() ? "" : ", ") + "'" + key + " = FILE'";
        }
        if (!missing.empty())
            errors_.push_back(
                "collector: the records go over TLS, which needs the line CA, this station's "
                "certificate and its key: the file needs " +
                missing +
                " (or 'collector-plain = yes' for plain RELP, unencrypted and unchecked: a "
                "line's own network only)");
    }

    void Value(int number, const std::string& key, const std::string& value) {
        if (key == "image" || key == "records" || key == "simulated" || key == "collector-ca" ||
            key == "collector-cert" || key == "collector-key") {
            Path(number, key, value, PathField(key));
        } else if (key == "sha256") {
            if (value.size() != 64 || !IsHex(value))
                Error(number, "sha256 must be 64 hex digits, not " + Quoted(value));
            else
                file_.sha256 = Lower(value);
        } else if (key == "device") {
            StationProduct product;
            if (!ParseProduct(value, &product))
                Error(number, "device must be VID:PID in hex (as 0a12:0001), not " + Quoted(value));
            else
                file_.device = product;
        } else if (key == "mode") {
            Mode(number, value);
        } else if (key == "collector-plain") {
            if (Lower(value) == "yes" || Lower(value) == "no")
                file_.collectorPlain = Lower(value) == "yes";
            else
                Error(number, "collector-plain must be yes or no, not " + Quoted(value));
        } else if (key == "collector") {
            CollectorAddress address;
            std::string problem;
            if (!ParseCollectorAddress(value, &address, &problem))
                Error(number, "collector: " + problem);
            else
                file_.collector = value;
        } else if (key == "socket") {
            Socket(number, value);
        } else if (key == "ask") {
            Ask(number, value);
        } else if (key == "tag") {
            Error(number, "tag needs a key before '=', as 'tag lot = L2026-118'");
        } else {
            Error(number, "unknown key " + Quoted(key) + "; the keys are " + kKnownKeys);
        }
    }

    std::filesystem::path* PathField(const std::string& key) {
        if (key == "image")
            return &file_.image;
        if (key == "records")
            return &file_.records;
        if (key == "collector-ca")
            return &file_.collectorCa;
        if (key == "collector-cert")
            return &file_.collectorCert;
        if (key == "collector-key")
            return &file_.collectorKey;
        return &file_.simulated;
    }

    void Path(int number, const std::string& key, const std::string& value,
              std::filesystem::path* path) {
        if (value.empty())
            Error(number, key + " names no file");
        else if (!IsUtf8(value))
            Error(number, key + " is not UTF-8 text");
        else
            *path = std::filesystem::u8path(value);
    }

    void Mode(int number, const std::string& value) {
        for (StationMode mode :
             {StationMode::kBurnVerify, StationMode::kBurn, StationMode::kVerify}) {
            if (Lower(value) == StationModeName(mode)) {
                file_.mode = mode;
                return;
            }
        }
        Error(number, "mode must be burn-verify, burn or verify, not " + Quoted(value));
    }

    void Socket(int number, const std::string& value) {
        const auto blank = value.find_first_of(" \t");
        const std::string name = value.substr(0, blank);
        const std::string port =
            blank == std::string::npos ? std::string() : Trimmed(value.substr(blank));
        if (name.empty() || port.empty()) {
            Error(number, "socket needs a name and a USB port (as 'socket = A1 1-2.1'), not " +
                              Quoted(value));
            return;
        }
        if (const std::string problem = SocketNameProblem(name); !problem.empty()) {
            Error(number, problem);
            return;
        }
        if (!IsUsbPort(port)) {
            Error(number, "socket " + name + ": " + Quoted(port) +
                              " is no USB port (bus-port.port..., as 1-2.1)");
            return;
        }
        if (Taken(number, socketNames_, Lower(name), "socket name " + Quoted(name)) ||
            Taken(number, socketPorts_, port, "port " + port))
            return;
        file_.sockets.push_back({name, port});
    }

    void Tag(int number, const std::string& key, const std::string& value) {
        const std::string what = "tag " + Quoted(key);
        switch (TagProblemOf(file_.tags, key, value)) {
            case TagProblem::kNone:
                if (IsAsked(key)) {
                    Error(number, what + " is asked at Start too: give it one way");
                } else {
                    file_.tags.emplace_back(key, value);
                    if (!TagsFit(number))
                        file_.tags.pop_back();
                }
                return;
            case TagProblem::kKey:
                Error(number, what + " is no tag key: letters, digits, '_', '-' and '.' (at most " +
                                  std::to_string(kLongestTagKey) + "), as 'tag lot = L2026-118'");
                return;
            case TagProblem::kNoValue:
                Error(number, what + " has no value");
                return;
            case TagProblem::kTooLong:
                Error(number, what + " is longer than " + std::to_string(kLongestTagValue) +
                                  " bytes: every record carries it");
                return;
            case TagProblem::kNotUtf8:
                Error(number, what + " is not UTF-8 text");
                return;
            case TagProblem::kTwice:
                Error(number, what + " is given twice: each tag once");
                return;
        }
    }

    // ask = KEY: a tag the operator enters at Start.
    void Ask(int number, const std::string& key) {
        if (!IsTagKey(key)) {
            Error(number,
                  "ask names a tag key (letters, digits, '_', '-' and '.', as "
                  "'ask = operator'), not " +
                      Quoted(key));
        } else if (IsAsked(key)) {
            Error(number, "tag " + Quoted(key) + " is asked twice");
        } else if (std::any_of(file_.tags.begin(), file_.tags.end(),
                               [&](const auto& tag) { return tag.first == key; })) {
            Error(number, "tag " + Quoted(key) + " is given and asked at Start: give it one way");
        } else {
            file_.asks.push_back(key);
            if (!TagsFit(number))
                file_.asks.pop_back();
        }
    }

    // Every record carries the given tags and the asked ones: together they must fit a
    // record as --tag's do, an asked value counted at its longest. False with an error.
    bool TagsFit(int number) {
        RecordTags all = file_.tags;
        for (const std::string& key : file_.asks)
            all.emplace_back(key, std::string(kLongestTagValue, 'v'));
        const std::size_t total = TagsRecordSize(all);
        if (all.size() <= kMostTags && total <= kLongestTagsTotal)
            return true;
        Error(number, std::to_string(all.size()) + " tags of " + std::to_string(total) +
                          " bytes in a record (an asked value counted at its longest, " +
                          std::to_string(kLongestTagValue) + " bytes); at most " +
                          std::to_string(kMostTags) + " tags of " +
                          std::to_string(kLongestTagsTotal) +
                          " bytes, as every record carries them all");
        return false;
    }

    bool IsAsked(const std::string& key) const {
        return std::find(file_.asks.begin(), file_.asks.end(), key) != file_.asks.end();
    }

    // True (and an error) when key was given on an earlier line; else it is noted.
    bool Taken(int number, std::map<std::string, int>& seen, const std::string& key,
               const std::string& what) {
        const auto [first, isNew] = seen.emplace(key, number);
        if (isNew)
            return false;
        Error(number,
              what + " is used twice (first on line " + std::to_string(first->second) + ")");
        return true;
    }

    void Error(int number, const std::string& text) {
        errors_.push_back("line " + std::to_string(number) + ": " + text);
    }

    StationFile& file_;
    std::vector<std::string>& errors_;
    bool seenKey_ = false;
    std::map<std::string, int> firstLine_;
    std::map<std::string, int> socketNames_;
    std::map<std::string, int> socketPorts_;
};

}  // namespace

bool ParseStationFile(const std::string& bytes, StationFile* file,
                      std::vector<std::string>* errors) {
    *file = StationFile();
    errors->clear();
    std::string text = bytes;
    if (text.compare(0, 3, kBom) == 0) {
        file->bom = true;
        text.erase(0, 3);
    }
    if (text.find('\0') != std::string::npos) {
        errors->push_back("not a station file: it holds zero bytes (UTF-16 or binary?)");
        return false;
    }
    Parser parser(file, errors);
    const std::vector<std::string> lines = Lines(text, &file->crlf);
    for (std::size_t i = 0; i < lines.size(); ++i)
        parser.Line(static_cast<int>(i) + 1, lines[i]);
    parser.End();
    return errors->empty();
}

std::string StationFileText(const StationFile& file) {
    const char* end = file.crlf ? "\r\n" : "\n";
    std::string text = file.bom ? kBom : "";
    for (const std::string& line : file.header)
        text += line + end;
    auto add = [&](const std::string& key, const std::string& value) {
        if (!value.empty())
            text += key + " = " + value + end;
    };
    add("image", PathText(file.image));
    add("sha256", file.sha256);
    add("device", file.device ? ProductText(*file.device) : std::string());
    add("mode", StationModeName(file.mode));
    add("records", PathText(file.records));
    add("collector", file.collector);
    add("collector-plain", file.collectorPlain ? "yes" : "");
    add("collector-ca", PathText(file.collectorCa));
    add("collector-cert", PathText(file.collectorCert));
    add("collector-key", PathText(file.collectorKey));
    add("simulated", PathText(file.simulated));
    for (const auto& [key, value] : file.tags)
        add("tag " + key, value);
    for (const std::string& key : file.asks)
        add("ask", key);
    for (const StationSocket& socket : file.sockets)
        add("socket", socket.name + " " + socket.port);
    return text;
}

bool ReadStationFile(FileSystem& files, const std::filesystem::path& path, StationFile* file,
                     std::vector<std::string>* errors) {
    errors->clear();
    std::unique_ptr<ReadableFile> readable = files.OpenForSharedReading(WideText(path));
    std::uint64_t size = 0;
    if (!readable || !readable->Size(&size)) {
        errors->push_back("cannot be opened (missing, a folder, or no access)");
        return false;
    }
    if (size > kMaxStationFileBytes) {
        errors->push_back("is " + std::to_string(size) + " bytes: not a station file");
        return false;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !readable->Read(reinterpret_cast<std::uint8_t*>(&bytes[0]), bytes.size())) {
        errors->push_back("cannot be read");
        return false;
    }
    return ParseStationFile(bytes, file, errors);
}

const char* StationModeName(StationMode mode) {
    switch (mode) {
        case StationMode::kBurn:
            return "burn";
        case StationMode::kVerify:
            return "verify";
        case StationMode::kBurnVerify:
            break;
    }
    return "burn-verify";
}

std::string ProductText(const StationProduct& product) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", product.vendorId, product.productId);
    return text;
}

bool ParseProduct(const std::string& text, StationProduct* product) {
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string vendor = text.substr(0, colon);
    const std::string item = text.substr(colon + 1);
    for (const std::string* part : {&vendor, &item}) {
        if (part->empty() || part->size() > 4 || !IsHex(*part))
            return false;
    }
    product->vendorId = static_cast<std::uint16_t>(std::stoul(vendor, nullptr, 16));
    product->productId = static_cast<std::uint16_t>(std::stoul(item, nullptr, 16));
    return true;
}

std::string SocketNameProblem(const std::string& name) {
    std::wstring wide;
    if (name.empty())
        return "a socket needs a name";
    if (!DecodeUtf8(name, &wide))
        return "socket name " + Quoted(name) + " is not UTF-8 text";
    if (CharacterCount(name) > kMaxSocketName)
        return "socket name " + Quoted(name) + " is longer than " + std::to_string(kMaxSocketName) +
               " characters";
    for (wchar_t c : wide) {
        if (c <= L' ' || c == 0x7F)
            return "socket name " + Quoted(name) + " holds a blank or control character";
    }
    return std::string();
}

std::filesystem::path ResolveStationPath(const std::filesystem::path& stationFile,
                                         const std::filesystem::path& written) {
    if (written.empty())
        return written;
    const std::filesystem::path path = PathOf(written);
    if (path.is_absolute())
        return path.lexically_normal();
    return (PathOf(stationFile).parent_path() / path).lexically_normal();
}

std::filesystem::path StationRelativePath(const std::filesystem::path& stationFile,
                                          const std::filesystem::path& whole) {
    const std::filesystem::path folder = PathOf(stationFile).parent_path().lexically_normal();
    const std::filesystem::path path = PathOf(whole).lexically_normal();
    if (folder.empty() || !path.is_absolute())
        return whole;
    std::filesystem::path relative = path.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..")
        return whole;
    return relative.make_preferred();
}

TlsSettings CollectorTls(const StationFile& file, const std::filesystem::path& stationFile) {
    TlsSettings tls;
    tls.caFile = ResolveStationPath(stationFile, file.collectorCa);
    tls.certFile = ResolveStationPath(stationFile, file.collectorCert);
    tls.keyFile = ResolveStationPath(stationFile, file.collectorKey);
    return tls;
}

void RebaseStationPaths(StationFile* file, const std::filesystem::path& from,
                        const std::filesystem::path& to) {
    for (std::filesystem::path* path :
         {&file->image, &file->records, &file->simulated, &file->collectorCa, &file->collectorCert,
          &file->collectorKey}) {
        if (!path->empty())
            *path = StationRelativePath(to, ResolveStationPath(from, *path));
    }
}
