#pragma once
// Where a simulated device's memory lives when more than one program uses the device: every
// program that opens the same store sees the same bytes, as programs on one real device do.

#include <cstddef>
#include <cstdint>
#include <filesystem>

class SimMemoryStore {
  public:
    virtual ~SimMemoryStore() = default;
    // Fills out with the bytes at [address, address + count); bytes never stored read 0xFF.
    // False when the store cannot be read (out is then left as it was).
    virtual bool Read(std::size_t address, std::uint8_t* out, std::size_t count) = 0;
    virtual bool Write(std::size_t address, const std::uint8_t* bytes, std::size_t count) = 0;
};

// The memory as a file of `size` bytes. The file is opened for each access and closed again,
// so a user can remove the device's folder at any time (on Windows too). A shorter file is
// memory from address 0; it is filled out to full size at the first write, never blanked.
// Programs that write the same store at once keep each other apart with the device's lock.
class SimMemoryFile : public SimMemoryStore {
  public:
    SimMemoryFile(std::filesystem::path file, std::size_t size);
    bool Read(std::size_t address, std::uint8_t* out, std::size_t count) override;
    bool Write(std::size_t address, const std::uint8_t* bytes, std::size_t count) override;

  private:
    std::filesystem::path file_;
    std::size_t size_;
};
