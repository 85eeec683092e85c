#pragma once
// The station file opened last, so that the window opens it again at the next start. Kept
// as one UTF-8 line in a small file of the user's (under %LOCALAPPDATA%\Tarvo), never beside
// the program, which an operator may not be allowed to write.

#include <string>

class LastStationSetting {
  public:
    // settingPath empty: nothing is remembered.
    explicit LastStationSetting(std::wstring settingPath) : path_(std::move(settingPath)) {}

    // The path remembered; empty when there is none, or the setting is missing or garbled.
    std::wstring Read() const;
    // Remembers stationPath; a setting that cannot be written is left as it was.
    void Remember(const std::wstring& stationPath) const;

    const std::wstring& Path() const { return path_; }

  private:
    std::wstring path_;
};

// <the user's local application data>\Tarvo\<fileName> (%LOCALAPPDATA%, as the system
// knows it), its folder made when missing; empty when the system names no such folder.
std::wstring UserSettingPath(const std::wstring& fileName);
