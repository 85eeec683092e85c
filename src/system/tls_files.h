#pragma once
// Which certificate files this platform's TLS takes: PEM with a key file beside it
// everywhere; on Windows also a PKCS#12 file (.pfx, .p12) that holds the key itself.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#ifdef _WIN32
constexpr bool kTlsTakesPkcs12 = true;
#else
constexpr bool kTlsTakesPkcs12 = false;
#endif

// By its name: ".pfx" or ".p12" in any case.
inline bool IsPkcs12Name(const std::filesystem::path& path) {
    std::string extension = path.extension().u8string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pfx" || extension == ".p12";
}
