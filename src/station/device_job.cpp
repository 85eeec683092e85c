#include "station/device_job.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "station/failure_cause.h"
#include "station/result_code.h"
#include "station/image_check.h"
#include "station/memory_dump.h"
#include "text/utf8.h"
#include "engine/burn.h"
#include "engine/verify.h"

namespace {

// After a stop or failure before the commit the device keeps 0xFF at address 0, so no
// program takes the half-written image for a good one.
const char kFirstByteHeld[] = "; the device holds 0xFF at address 0 until it is burned again";

std::string Hex(int address) {
    return HexAddress(address);
}

const char* StageName(RunStage stage) {
    switch (stage) {
        case RunStage::kPrepare:
            return "prepare";
        case RunStage::kWrite:
            return "write";
        case RunStage::kReadBack:
            return "read-back";
        case RunStage::kCommit:
            return "commit";
        case RunStage::kSerialNumberArea:
            return "serial-number-area";
        case RunStage::kVerify:
            return "verify";
    }
    return "";
}

// The times of a run's stages: each lasts until the next one begins.
class StageClock {
  public:
    void Enter(const char* stage) {
        std::lock_guard<std::mutex> lock(mutex_);
        EndLocked();
        current_ = stage;
        since_ = std::chrono::steady_clock::now();
    }
    std::vector<StageTime> Finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        EndLocked();
        return stages_;
    }

  private:
    void EndLocked() {
        if (current_ == nullptr)
            return;
        stages_.push_back({current_, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - since_)
                                         .count()});
        current_ = nullptr;
    }

    std::mutex mutex_;
    const char* current_ = nullptr;
    std::chrono::steady_clock::time_point since_;
    std::vector<StageTime> stages_;
};

std::string SerialAreaNote(int address) {
    return address == kSerialNumberAddress || address == kSerialNumberAddress + 1
               ? " (serial-number area, which a burn sets to 0xFF)"
               : "";
}

// Forwards a run's posts to the progress display and turns a Ctrl+C into the run's abort
// request. Posts come after every chunk, just before the run checks whether to stop.
class JobPoster : public ProgressPoster {
  public:
    JobPoster(ProgressDisplay& display, int slot, int total, const std::atomic<bool>& interrupt,
              RunFlags& flags, StageClock& clock)
        : display_(display),
          slot_(slot),
          total_(total),
          interrupt_(interrupt),
          flags_(flags),
          clock_(clock) {}

    // What state 4 means in the coming pass.
    void SetReadPhase(RunPhase phase) { readPhase_ = phase; }

    void PostProgress(ProgressState state, std::int32_t position) override {
        // A burn's read-back begins with (4, 0) and ends with (4, length); the commit and
        // the serial-number area follow without a post.
        if (state == kProgressVerifying && readPhase_ == RunPhase::kReadBack) {
            if (position == 0)
                clock_.Enter("read-back");
            else if (position == total_)
                clock_.Enter("commit");
        }
        if (state == kProgressDownloading || state == kProgressVerifying) {
            display_.Update(slot_, state == kProgressDownloading ? RunPhase::kWrite : readPhase_,
                            position, total_);
        }
        if (interrupt_)
            flags_.m_bAbort = true;
    }

  private:
    ProgressDisplay& display_;
    int slot_;
    int total_;
    const std::atomic<bool>& interrupt_;
    RunFlags& flags_;
    StageClock& clock_;
    RunPhase readPhase_ = RunPhase::kVerify;
};

enum class Comparison { kMatched, kDiffers, kReadFailed, kStopped };

class DeviceJob {
  public:
    DeviceJob(const DeviceTarget& target, const JobSpec& jobSpec, ProgressDisplay& display,
              int slot, const std::atomic<bool>& interrupt)
        : target_(target),
          spec_(jobSpec),
          burnedImage_(jobSpec.image ? BurnedImage(jobSpec.image) : nullptr),
          display_(display),
          slot_(slot),
          interrupt_(interrupt),
          poster_(display, slot, jobSpec.image ? static_cast<int>(jobSpec.image->size()) : 0,
                  interrupt, flags_, clock_) {
        flags_.m_bDevicePresent = true;
    }

    JobResult Run() {
        result_.startTime = std::chrono::system_clock::now();
        const auto start = std::chrono::steady_clock::now();
        switch (spec_.kind) {
            case JobKind::kInfo:
                Info(false);
                break;
            case JobKind::kPresent:
                Info(true);
                break;
            case JobKind::kBurn:
                BurnAndVerify();
                break;
            case JobKind::kVerify:
                VerifyOnly();
                break;
            case JobKind::kDump:
                Dump();
                break;
            case JobKind::kDryRun:
                DryRun();
                break;
        }
        result_.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
        result_.stages = clock_.Finish();
        result_.endTime = std::chrono::system_clock::now();
        return result_;
    }

  private:
    RunContext Context(const SharedImage& image) {
        RunContext run;
        run.target = target_;
        run.image = image;
        run.poster = &poster_;
        run.flags = &flags_;
        run.pause = spec_.pause;
        return run;
    }

    int Length() const { return static_cast<int>(spec_.image->size()); }

    // "byte 1200 of 32768": how far a run got.
    std::string Progress() const {
        return "byte " + std::to_string(outcome_.address) + " of " + std::to_string(Length());
    }

    void Succeed(const std::string& message) {
        result_.ok = true;
        result_.code = kResultOk;
        result_.message = message;
    }

    void Fail(int code, const char* cause, const std::string& message) {
        result_.ok = false;
        result_.code = code;
        result_.message = message;
        result_.outcome.cause = cause;
    }

    // A failure the engine's outcome tells the cause of.
    void FailRun(int code, const std::string& message) {
        Fail(code, CauseOfRun(outcome_), message);
    }

    void Interrupt(const std::string& message) {
        result_.interrupted = true;
        Fail(kResultInterrupted, kCauseStopped, "interrupted " + message);
    }

    // The engine's outcome, for the records.
    void Record(const RunOutcome& outcome) {
        JobOutcome& record = result_.outcome;
        record.stage = StageName(outcome.stage);
        record.address = outcome.address;
        record.memoryChanged = record.memoryChanged || outcome.memoryChanged;
        record.expected.reset();
        record.actual.reset();
        if (outcome.differs) {
            record.expected = outcome.expected;
            record.actual = outcome.actual;
        }
    }

    std::string Mismatch() const {
        return MismatchPhrase(outcome_.address, outcome_.actual, outcome_.expected);
    }

    void ReadTexts() {
        clock_.Enter("readouts");
        result_.revision = ReadDeviceRevision(target_);
        result_.build = ReadDeviceBuild(target_);
        result_.textsKnown = result_.revision != kNoEepromText;
    }

    // Compares with the image, or after a burn with what the burn is meant to leave.
    Comparison Compare(RunPhase phase, const SharedImage& image) {
        poster_.SetReadPhase(phase);
        clock_.Enter(PhaseName(phase));
        outcome_ = Verify(Context(image));
        Record(outcome_);
        if (phase == RunPhase::kCompare)
            result_.outcome.stage = "compare";
        switch (outcome_.end) {
            case RunEnd::kSucceeded:
                return Comparison::kMatched;
            case RunEnd::kStopped:
                return Comparison::kStopped;
            case RunEnd::kFailed:
                break;
        }
        return outcome_.differs ? Comparison::kDiffers : Comparison::kReadFailed;
    }

    void Info(bool presenceIsEnough) {
        ReadTexts();
        result_.committed = ReadCommitted(target_);
        const bool uncommitted = result_.committed == false;
        const std::string texts = DeviceTextsPhrase(result_.revision, result_.build);
        // Not committed is what the device holds, not a failed read: it is said, and JSON
        // carries it, but info still succeeds as it always has.
        const std::string note = uncommitted ? std::string("; ") + kNotCommitted : "";
        if (presenceIsEnough)
            Succeed("present; " + texts + note);
        else if (!result_.textsKnown)
            Fail(kResultFailed, kCauseNoAnswer, "the device does not answer memory reads");
        else
            Succeed(texts + note);
    }

    void BurnAndVerify() {
        if (spec_.skipIfSame) {
            switch (Compare(RunPhase::kCompare, burnedImage_)) {
                case Comparison::kMatched:
                    ReadTexts();
                    Succeed("already identical; nothing written");
                    return;
                case Comparison::kStopped:
                    Interrupt("while comparing (" + Progress() + "); nothing written");
                    return;
                case Comparison::kReadFailed:
                    FailRun(kResultFailed, "the device stopped answering while comparing at " +
                                               Hex(outcome_.address) + "; nothing written");
                    return;
                case Comparison::kDiffers:
                    break;
            }
        }
        if (interrupt_) {
            Interrupt("before writing; nothing written");
            return;
        }
        if (!BurnPass())
            return;
        if (!spec_.verifyAfterBurn) {
            result_.committed = true;
            Succeed("burned and read back (verify skipped); " +
                    DeviceTextsPhrase(result_.revision, result_.build) + spec_.imageNote);
            return;
        }
        if (interrupt_) {
            Interrupt("after the burn, before verifying; the burn itself completed");
            return;
        }
        switch (Compare(RunPhase::kVerify, burnedImage_)) {
            case Comparison::kMatched:
                result_.committed = true;
                Succeed("burned and verified; " +
                        DeviceTextsPhrase(result_.revision, result_.build) + spec_.imageNote);
                break;
            case Comparison::kStopped:
                Interrupt("while verifying (" + Progress() + "); the burn itself completed");
                break;
            case Comparison::kReadFailed:
                FailRun(kResultFailed,
                        "burned, but the device stopped answering while "
                        "verifying at " +
                            Hex(outcome_.address));
                break;
            case Comparison::kDiffers:
                FailRun(kResultMismatch, "burned, but the verify failed: the memory " + Mismatch() +
                                             SerialAreaNote(outcome_.address));
                break;
        }
    }

    // The engine's burn. True when it succeeded; otherwise the result says why.
    bool BurnPass() {
        poster_.SetReadPhase(RunPhase::kReadBack);
        SharedDeviceTexts texts;
        flags_.m_bBusy = true;
        clock_.Enter("write");
        outcome_ = Burn(Context(spec_.image), texts);
        Record(outcome_);
        // Until the commit has gone through, address 0 holds 0xFF.
        if (outcome_.memoryChanged)
            result_.committed = outcome_.stage == RunStage::kSerialNumberArea;
        if (outcome_.Succeeded()) {
            const DeviceTexts read = texts.Get();
            result_.revision = read.revision;
            result_.build = read.build;
            result_.textsKnown = read.revision != kNoEepromText;
            return true;
        }
        const std::string left = LeftAsItWas();
        if (outcome_.end == RunEnd::kStopped)
            Interrupt("while " + StageWords() + " (" + Progress() + ")" + left);
        else
            FailRun(outcome_.differs && outcome_.stage == RunStage::kReadBack ? kResultMismatch
                                                                              : kResultFailed,
                    BurnFailure() + left);
        if (!result_.interrupted)
            ReadTexts();
        return false;
    }

    std::string StageWords() const {
        return outcome_.stage == RunStage::kReadBack ? "reading back" : "writing";
    }

    // What a burn that did not complete left on the device.
    std::string LeftAsItWas() const {
        if (!outcome_.memoryChanged)
            return "; nothing was written: the device keeps what it held";
        if (outcome_.stage == RunStage::kSerialNumberArea)
            return "";
        return kFirstByteHeld;
    }

    std::string BurnFailure() const {
        switch (outcome_.stage) {
            case RunStage::kPrepare:
                return "the device did not answer while preparing its memory for writing";
            case RunStage::kWrite:
                return "writing failed after " + Progress();
            case RunStage::kReadBack:
                return outcome_.differs ? "the read-back " + Mismatch() +
                                              ": the device did not keep what was written"
                                        : "the device stopped answering during the read-back "
                                          "at " +
                                              Hex(outcome_.address);
            case RunStage::kCommit:
                return "the image was written and read back, but committing the first byte "
                       "at 0x0000 failed";
            case RunStage::kSerialNumberArea:
                return "the image was burned and committed, but clearing the serial-number "
                       "area at 0x7FC0 failed";
            case RunStage::kVerify:
                break;
        }
        return "the burn failed";
    }

    void VerifyOnly() {
        if (spec_.fullCompare) {
            VerifyWholeMemory();
            return;
        }
        switch (Compare(RunPhase::kVerify, spec_.image)) {
            case Comparison::kMatched:
                result_.committed = spec_.image->front() != 0xFF;
                Succeed("identical to the image (" + std::to_string(Length()) + " bytes)");
                break;
            case Comparison::kStopped:
                Interrupt("while verifying (" + Progress() + ")");
                return;
            case Comparison::kReadFailed:
                FailRun(kResultFailed,
                        "the device stopped answering while verifying at " + Hex(outcome_.address));
                return;
            case Comparison::kDiffers:
                if (outcome_.address == 0 && outcome_.actual == 0xFF)
                    result_.committed = false;
                // A 0xFF where the image has data may be a blank device: worth one full read
                // to say so, on the failing path only.
                FailRun(kResultMismatch, "the device memory " + Mismatch() +
                                             SerialAreaNote(outcome_.address) +
                                             (outcome_.actual == 0xFF && MemoryIsBlank()
                                                  ? std::string("; ") + kBlankMemory
                                                  : ""));
                break;
        }
        ReadTexts();
    }

    bool MemoryIsBlank() {
        std::vector<std::uint8_t> memory;
        int failedAddress = 0;
        int position = 0;
        const bool blank =
            ReadEverything(&memory, &failedAddress, &position) == ReadOutcome::kRead &&
            IsBlank(memory);
        result_.outcome.blank = blank;
        return blank;
    }

    // verify --full: the whole memory, then every difference over the image's length.
    void VerifyWholeMemory() {
        clock_.Enter("verify");
        JobOutcome& record = result_.outcome;
        record.stage = "verify";
        std::vector<std::uint8_t> memory;
        int failedAddress = 0;
        int position = 0;
        switch (ReadEverything(&memory, &failedAddress, &position)) {
            case ReadOutcome::kStopped:
                record.address = position;
                Interrupt("while verifying (byte " + std::to_string(position) + " of " +
                          std::to_string(kDeviceMemorySize) + ")");
                return;
            case ReadOutcome::kFailed:
                record.address = failedAddress;
                Fail(kResultFailed, kCauseNoAnswer,
                     "the device stopped answering while verifying at " + Hex(failedAddress));
                return;
            case ReadOutcome::kRead:
                break;
        }
        const ImageBytes& image = *spec_.image;
        const MemoryDifferences differences = FindDifferences(image, memory);
        record.differences = differences;
        record.blank = IsBlank(memory);
        result_.committed = memory[0] != 0xFF;
        if (differences.count == 0) {
            record.address = Length();
            Succeed("identical to the image (" + std::to_string(Length()) +
                    " bytes; the whole memory read)");
        } else {
            const int first = differences.ranges.front().first;
            record.address = first;
            record.expected = image[first];
            record.actual = memory[first];
            Fail(kResultMismatch, kCauseVerifyDiffers,
                 "the device memory " + MismatchPhrase(first, memory[first], image[first]) +
                     SerialAreaNote(first) + "; " + DifferencesPhrase(differences) +
                     (record.blank ? std::string("; ") + kBlankMemory : ""));
        }
        ReadTexts();
    }

    // The whole memory, with the progress display and Ctrl+C as dump has them.
    ReadOutcome ReadEverything(std::vector<std::uint8_t>* memory, int* failedAddress,
                               int* position) {
        const auto afterChunk = [&](int read) {
            *position = read;
            display_.Update(slot_, RunPhase::kRead, read, kDeviceMemorySize);
            return interrupt_.load();
        };
        return ReadWholeMemory(target_, afterChunk, memory, failedAddress);
    }

    void Dump() {
        clock_.Enter("read");
        result_.outcome.stage = "read";
        int position = 0;
        int failedAddress = 0;
        switch (ReadEverything(&result_.memory, &failedAddress, &position)) {
            case ReadOutcome::kRead:
                result_.outcome.address = kDeviceMemorySize;
                ReadTexts();
                Succeed("read " + std::to_string(kDeviceMemorySize) + " bytes");
                return;
            case ReadOutcome::kStopped:
                result_.outcome.address = position;
                Interrupt("while reading (byte " + std::to_string(position) + " of " +
                          std::to_string(kDeviceMemorySize) + "); no file written");
                break;
            case ReadOutcome::kFailed:
                result_.outcome.address = failedAddress;
                Fail(kResultFailed, kCauseNoAnswer,
                     "the device stopped answering at " + Hex(failedAddress) + "; no file written");
                break;
        }
        result_.memory.clear();
    }

    // Reads only: the texts, the way of writing, and with --skip-if-same the comparison.
    void DryRun() {
        ReadTexts();
        if (!result_.textsKnown) {
            Fail(kResultFailed, kCauseNoAnswer, "the device does not answer memory reads");
            return;
        }
        bool paged = false;
        const bool known = target_.QueryPagedMemory(&paged);
        const std::string how = known && paged ? "paged" : "direct";
        const std::string over = "over " + DeviceTextsPhrase(result_.revision, result_.build);
        if (spec_.skipIfSame) {
            switch (Compare(RunPhase::kCompare, burnedImage_)) {
                case Comparison::kMatched:
                    Succeed("dry run: already identical; the burn would write nothing");
                    return;
                case Comparison::kStopped:
                    Interrupt("while comparing (" + Progress() + "); nothing written");
                    return;
                case Comparison::kReadFailed:
                    FailRun(kResultFailed, "the device stopped answering while comparing at " +
                                               Hex(outcome_.address));
                    return;
                case Comparison::kDiffers:
                    break;
            }
        }
        Succeed("dry run: would write " + std::to_string(Length()) + " bytes " + over + " (" + how +
                " memory), read them back" + (spec_.verifyAfterBurn ? " and verify" : "") +
                "; nothing written" + spec_.imageNote);
    }

    const DeviceTarget& target_;
    const JobSpec& spec_;
    // What a burn is meant to leave (the serial-number area's first two bytes 0xFF): the
    // verify after a burn and --skip-if-same compare with it.
    const SharedImage burnedImage_;
    ProgressDisplay& display_;
    int slot_;
    const std::atomic<bool>& interrupt_;
    RunFlags flags_;
    RunOutcome outcome_;
    StageClock clock_;
    JobPoster poster_;
    JobResult result_;
};

}  // namespace

JobResult RunDeviceJob(const DeviceTarget& target, const JobSpec& jobSpec, ProgressDisplay& display,
                       int slot, const std::atomic<bool>& interrupt) {
    return DeviceJob(target, jobSpec, display, slot, interrupt).Run();
}

const char kNotCommitted[] = "not committed: address 0 holds 0xFF; burn it again";

std::optional<bool> ReadCommitted(const DeviceTarget& target) {
    std::uint8_t first = 0;
    if (!target.ReadMemory(0, 1, &first))
        return std::nullopt;
    return first != 0xFF;
}

std::string StagesPhrase(const std::vector<StageTime>& stages) {
    std::string text;
    for (const StageTime& stage : stages)
        text += (text.empty() ? "" : ", ") + stage.stage + " " +
                std::to_string(stage.milliseconds) + " ms";
    return text;
}

std::string DeviceTextsPhrase(const std::wstring& revision, const std::wstring& build) {
    if (revision == kNoEepromText)
        return "revision and build unreadable";
    const std::string r = revision.empty() ? "none" : WideToUtf8(revision);
    const std::string b = build.empty() ? "none" : WideToUtf8(build);
    return "revision " + r + ", build " + b;
}
