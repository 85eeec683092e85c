#pragma once
// A fresh directory for one test, removed with everything in it afterwards; and a scope
// that restores the process's current directory.

#include <atomic>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

class TempDir {
  public:
    TempDir() {
        static std::atomic<int> counter{0};
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 1000; ++attempt) {
            m_path = base / ("tarvo-image-" + std::to_string(std::random_device{}()) + "-" +
                             std::to_string(counter++));
            std::error_code error;
            if (std::filesystem::create_directory(m_path, error)) {
                break;
            }
        }
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::wstring Wide(const std::string& name) const { return (m_path / name).wstring(); }

    std::filesystem::path Write(const std::string& name,
                                const std::vector<std::uint8_t>& bytes) const {
        const std::filesystem::path path = m_path / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::vector<std::uint8_t> Read(const std::string& name) const {
        std::ifstream in(m_path / name, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
    }

  private:
    std::filesystem::path m_path;
};

class ScopedCurrentDirectory {
  public:
    ScopedCurrentDirectory() : m_saved(std::filesystem::current_path()) {}
    ~ScopedCurrentDirectory() {
        std::error_code error;
        std::filesystem::current_path(m_saved, error);
    }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

  private:
    std::filesystem::path m_saved;
};
