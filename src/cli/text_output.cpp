// The text form of a command's report.

#include <algorithm>
#include <cstdio>

#include "cli/command_output.h"
#include "cli/escaped_text.h"
#include "device/hid_report.h"
#include "system/fs_path.h"
#include "text/utf8.h"

namespace {

std::string IdsText(const DeviceIdentity& device) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", device.vendorId, device.productId);
    return ids;
}

// Text from a device or a file name, as a terminal may show it.
std::string Shown(const std::wstring& text) {
    return ControlsEscaped(WideToUtf8(text));
}

std::string OrDash(const std::wstring& text) {
    return text.empty() ? "-" : Shown(text);
}

// Characters, not bytes, of UTF-8 text: what a terminal's columns count.
std::size_t Width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Columns padded to their widest cell, two spaces apart.
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], Width(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size())
                line += std::string(widths[i] - Width(row[i]) + 2, ' ');
        }
        out << line << '\n';
    }
}

class TextOutput : public CommandOutput {
  public:
    TextOutput(OutputStreams streams, bool quiet)
        : out_(*streams.out), err_(*streams.err), quiet_(quiet) {}

    void Image(const ImageSummary& summary, bool isResult) override {
        if (!isResult)
            return;
        const CheckedImage& image = summary.image;
        out_ << ControlsEscaped(PathText(summary.path)) << ": " << image.Size() << " bytes";
        if (image.hasHeader) {
            out_ << ", revision " << Shown(image.revision) << ", build " << Shown(image.build)
                 << ", last written " << Shown(image.time);
        } else {
            out_ << " (shorter than the 16-byte header: no revision, build or time)";
        }
        out_ << BytesLeftPhrase(image) << ", SHA-256 " << image.sha256 << '\n' << std::flush;
    }

    void Listed(const std::vector<ListEntry>& devices,
                const std::vector<std::wstring>& inaccessible) override {
        if (!devices.empty()) {
            std::vector<std::vector<std::string>> rows = {
                {"INDEX", "VID:PID", "MODE", "PORT", "PATH", "SERIAL", "REVISION", "BUILD"}};
            for (const ListEntry& entry : devices) {
                const DeviceIdentity& d = entry.device;
                const bool unreadable = !entry.textsKnown;
                rows.push_back({std::to_string(d.index), IdsText(d), ModeName(d.mode),
                                d.port.empty() ? "-" : d.port, Shown(d.path),
                                d.hasSerialNumber ? Shown(d.serialNumber) : "-",
                                unreadable ? "unreadable" : OrDash(entry.revision),
                                unreadable ? "-" : OrDash(entry.build)});
                if (entry.committed == false)
                    rows.back().push_back(kNotCommitted);
            }
            PrintTable(out_, rows);
        } else if (inaccessible.empty()) {
            err_ << "tarvo-cli: no devices found\n";
        }
        out_ << std::flush;
    }

    void DeviceDone(const DeviceIdentity& device, const JobResult& result) override {
        if (result.ok && quiet_)
            return;
        // The message holds the device's revision and build.
        out_ << ControlsEscaped((result.ok ? "OK " : "FAILED ") + DeviceLabel(device) + ' ' +
                                WideToUtf8(device.path) + ": " + result.message) +
                    '\n'
             << std::flush;
    }

    void Error(const std::string& message) override {
        err_ << "tarvo-cli: error: " + ControlsEscaped(message) + '\n' << std::flush;
    }

    void Finish(int) override { out_ << std::flush; }

  private:
    std::ostream& out_;
    std::ostream& err_;
    bool quiet_;
};

}  // namespace

std::string DeviceLabel(const DeviceIdentity& device) {
    // A selection by IDs, path or serial number examines only its own devices: their
    // places in `list` are not known then.
    std::string label = device.index >= 0 ? "[" + std::to_string(device.index) + "] " : "";
    label += IdsText(device);
    if (device.hasSerialNumber)
        label += " serial " + Shown(device.serialNumber);
    return label;
}

std::unique_ptr<CommandOutput> CreateTextOutput(OutputStreams streams, bool quiet) {
    return std::make_unique<TextOutput>(streams, quiet);
}
