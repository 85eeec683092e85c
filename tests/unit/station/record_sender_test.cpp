// The records sender: RELP frames as the collector reads them, the follower over real files
// (complete lines only, its place kept, replaced and truncated files), and the sender's
// thread against an in-memory collector that answers, refuses or stays silent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "station/collector_address.h"
#include "station/record_sender.h"
#include "station/records_follower.h"
#include "station/relp_client.h"
#include "station/send_state.h"
#include "station/sending_view.h"
#include "station/syslog_frame.h"
#include "system/fs_path.h"
#include "text/utf8.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// A RELP peer in memory: what the client sent, and the answers it is given to read.
class ScriptedConnection : public Connection {
  public:
    // Takes everything at once and never fails, so a test can compare the whole outgoing stream
    // with the expected frames.
    bool Send(const std::string& bytes, Deadline, std::string*) override {
        sent += bytes;
        return true;
    }
    // Hands out one queued piece per call, so the test decides where the stream is split. The
    // deadline is ignored: with nothing queued the call returns at once instead of waiting.
    ReceiveOutcome Receive(std::string* bytes, Deadline, std::string* error) override {
        if (answers.empty()) {
            *error = "closed";
            return closeWhenDone ? ReceiveOutcome::kClosed : ReceiveOutcome::kTimeOut;
        }
        *bytes += answers.front();
        answers.pop_front();
        return ReceiveOutcome::kData;
    }
    std::string sent;
    std::deque<std::string> answers;
    bool closeWhenDone = false;
};

// An answer frame as the collector sends it.
std::string Rsp(int txnr, const std::string& data) {
    // The length counts the data alone, not the newline that ends the frame: Rsp(2, "200 OK")
    // gives "2 rsp 6 200 OK" and a newline.
    return std::to_string(txnr) + " rsp " + std::to_string(data.size()) + " " + data + "\n";
}

// Must stay above kOpenAnswer, which is built from it: within one source file such constants are
// initialized in the order they are defined.
const std::string kOpenOffer = "200 OK\nrelp_version=0\nrelp_software=librelp\ncommands=syslog";
const std::string kOpenAnswer =
    "1 rsp " + std::to_string(kOpenOffer.size()) + " " + kOpenOffer + "\n";

// The client owns the connection. The pointer handed back through peer is for scripting answers
// and reading what was sent, and is valid only while the client lives.
RelpClient ClientOver(ScriptedConnection** peer) {
    auto connection = std::make_unique<ScriptedConnection>();
    *peer = connection.get();
    return RelpClient(std::move(connection), nullptr);
}

Deadline Soon() {
    return Clock::now() + 1s;
}

TEST(RelpClient, OpensSendsAndTakesAnswersSplitAnywhere) {
    ScriptedConnection* peer = nullptr;
    RelpClient client = ClientOver(&peer);
    // The cut falls inside the length: the offer has 59 bytes, so the first piece ends after "1
    // rsp 5". A client that did not wait for the rest would take 5 as the length.
    peer->answers = {kOpenAnswer.substr(0, 7), kOpenAnswer.substr(7)};
    std::string error;
    ASSERT_TRUE(client.Open(Soon(), &error)) << error;
    EXPECT_EQ(peer->sent, "1 open 50 relp_version=0\nrelp_software=tarvo\ncommands=syslog\n");
    std::uint32_t txnr = 0;
    ASSERT_TRUE(client.SendSyslog("<133>1 x", Soon(), &txnr, &error));
    EXPECT_EQ(txnr, 2u);
    EXPECT_THAT(peer->sent, testing::EndsWith("2 syslog 8 <133>1 x\n"));
    // The first piece ends within the data of answer 2, and the second completes it and brings all
    // of answer 3. The second NextAnswer therefore has to be served from bytes already received.
    // No record 3 was sent; the client reports whatever number the frame carries.
    peer->answers = {"2 rsp 6 20", "0 OK\n3 rsp 6 200 OK\n"};
    ASSERT_EQ(client.NextAnswer(Soon(), &txnr, &error), AnswerOutcome::kAcknowledged);
    EXPECT_EQ(txnr, 2u);
    ASSERT_EQ(client.NextAnswer(Soon(), &txnr, &error), AnswerOutcome::kAcknowledged);
    EXPECT_EQ(txnr, 3u);
    EXPECT_EQ(client.NextAnswer(Clock::now(), &txnr, &error), AnswerOutcome::kTimeOut);
}

TEST(RelpClient, RefusalsAndWhatIsNoRelpFail) {
    // In "length past the trailer" the three announced bytes are "200", and a space follows where
    // the closing newline should be. The last case is a well-formed frame whose command is not
    // rsp.
    const struct {
        const char* name;
        std::string answer;
        const char* said;
    } cases[] = {
        {"refused", Rsp(2, "500 not permitted here"), "refused a record: '500"},
        {"server close", "0 serverclose 0\n", "ended the session"},
        {"no number", "x rsp 6 200 OK\n", "not RELP"},
        {"length past the trailer", "2 rsp 3 200 OK\n", "not RELP"},
        {"another command", "2 syslog 1 a\n", "not an answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedConnection* peer = nullptr;
        RelpClient client = ClientOver(&peer);
        // Both answers are queued before Open, which must use up only its own and leave the second
        // for NextAnswer. The open takes number 1, so the record, and the answers to it, have
        // number 2.
        peer->answers = {kOpenAnswer, c.answer};
        std::string error;
        ASSERT_TRUE(client.Open(Soon(), &error));
        std::uint32_t txnr = 0;
        client.SendSyslog("m", Soon(), &txnr, &error);
        EXPECT_EQ(client.NextAnswer(Soon(), &txnr, &error), AnswerOutcome::kFailed);
        EXPECT_THAT(error, HasSubstr(c.said));
    }
}

TEST(RelpClient, AnOpenRefusedOrUnansweredFails) {
    for (const std::string& answer : {Rsp(1, "500 not allowed"), std::string()}) {
        ScriptedConnection* peer = nullptr;
        RelpClient client = ClientOver(&peer);
        if (!answer.empty())
            peer->answers = {answer};
        std::string error;
        // The deadline has already come, yet a refusal that is waiting must still be reported as
        // one. Open therefore has to try reading at least once before it gives up.
        EXPECT_FALSE(client.Open(Clock::now(), &error));
        EXPECT_THAT(error, HasSubstr(answer.empty() ? "does not answer" : "refused the session"));
    }
}

TEST(SyslogFrame, TheRecordIsTheMessageByteForByte) {
    // Quotes, backslashes and a two-byte UTF-8 character are in the record to show that it is
    // appended without escaping or conversion.
    const std::string record = "{\"recordId\":\"x\",\"text\":\"caf\xc3\xa9 \\\"q\\\" '\"}";
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1798000000));
    EXPECT_EQ(SyslogMessage(record, "line-3", at),
              "<133>1 2026-12-23T04:26:40.000Z line-3 tarvo-records - - - " + record);
    // An empty host name becomes "-", so the header keeps its number of fields. In the next check
    // the two bytes of the UTF-8 letter and the space each turn into an underscore, since a space
    // would split the field.
    EXPECT_THAT(SyslogMessage("{}", "", at), HasSubstr("Z - tarvo-records"));
    EXPECT_THAT(SyslogMessage("{}", "st\xc3\xa4tion 2", at), HasSubstr("Z st__tion_2 tarvo"));
}

TEST(CollectorAddress, TakesHostPortAndNothingElse) {
    // An IPv6 address needs brackets because its own colons would make the port ambiguous, as in
    // "::1:20514". Ports run from 1 to 65535 without leading zeros, and a host may not start with
    // a dash. Accepted addresses must also turn back into exactly the same text.
    const struct {
        const char* text;
        const char* host;  // null: refused
        const char* port;
    } cases[] = {
        {"collector.line:20514", "collector.line", "20514"},
        {"10.0.0.5:1", "10.0.0.5", "1"},
        {"[::1]:20514", "::1", "20514"},
        {"[fe80::1%eth0]:20514", "fe80::1%eth0", "20514"},
        {"collector", nullptr, nullptr},
        {"collector:", nullptr, nullptr},
        {"collector:0", nullptr, nullptr},
        {"collector:65536", nullptr, nullptr},
        {"collector:020514", nullptr, nullptr},
        {"::1:20514", nullptr, nullptr},
        {"-oProxy:20514", nullptr, nullptr},
        {"a b:20514", nullptr, nullptr},
        {":20514", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CollectorAddress address;
        std::string error;
        EXPECT_EQ(ParseCollectorAddress(c.text, &address, &error), c.host != nullptr) << error;
        if (c.host != nullptr) {
            EXPECT_EQ(address.host, c.host);
            EXPECT_EQ(address.port, c.port);
            EXPECT_EQ(CollectorAddressText(address), c.text);
        } else {
            EXPECT_THAT(error, HasSubstr("is no HOST:PORT"));
        }
    }
}

TEST(SendState, RoundTripsAndRefusesWhatIsNoState) {
    SendState state;
    state.file = {0xfe00, 0xa73e2a};
    state.size = 10859;
    state.acknowledged = 10850;
    state.tail = 0x4d63ef6f5df842c5ULL;
    SendState read;
    ASSERT_TRUE(ParseSendState(SendStateText(state), &read));
    EXPECT_EQ(read.file, state.file);
    EXPECT_EQ(read.size, state.size);
    EXPECT_EQ(read.acknowledged, state.acknowledged);
    EXPECT_EQ(read.tail, state.tail);
    // The refused texts are, in order: nothing at all, more acknowledged than the file holds (6 of
    // 5), no tail, a file identity with one number instead of two, and a negative size.
    for (const std::string& text :
         {std::string(), std::string("file = 1:2\nsize = 5\nacknowledged = 6\ntail = 0\n"),
          std::string("file = 1:2\nsize = 5\nacknowledged = 4\n"),
          std::string("file = 1\nsize = 5\nacknowledged = 4\ntail = 0\n"),
          std::string("file = 1:2\nsize = -5\nacknowledged = 4\ntail = 0\n")}) {
        EXPECT_FALSE(ParseSendState(text, &read)) << text;
    }
}

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
  public:
    // Two random numbers in the name keep tests that run at the same time apart. Tests declare the
    // folder first, so it is destroyed last, after the followers and senders that use its files.
    TempFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("tarvo-sender-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        // With an error code remove_all reports failure instead of throwing, which a destructor
        // must not do.
        std::error_code code;
        std::filesystem::remove_all(path_, code);
    }
    // Only builds the path, converted through UTF-8 to the wide text the follower takes. The file
    // itself is not created.
    std::wstring File(const std::string& name) const {
        std::wstring wide;
        DecodeUtf8((path_ / name).u8string(), &wide);
        return wide;
    }

  private:
    std::filesystem::path path_;
};

void Append(const std::wstring& path, const std::string& bytes) {
    // Binary mode keeps a newline at one byte on all platforms, so file offsets match string
    // lengths. The stream is closed on return, so the bytes are in the file before the follower
    // looks.
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::app);
    out << bytes;
}

// Every line the follower hands out now, each acknowledged at once.
std::vector<std::string> Drain(RecordsFollower* follower) {
    std::string error;
    EXPECT_TRUE(follower->Refresh(&error)) << error;
    std::vector<std::string> lines;
    std::string line;
    std::uint64_t end = 0;
    // Each line is acknowledged by its end offset before the next is asked for, so the Save below
    // stores a place behind the last line handed out. A later follower on the same file starts
    // from there.
    while (follower->NextLine(&line, &end, &error)) {
        lines.push_back(line);
        follower->Acknowledged(end);
    }
    EXPECT_TRUE(follower->Save(&error)) << error;
    return lines;
}

TEST(RecordsFollower, HandsOutCompleteLinesOnlyAndPassesOverWhatIsNoRecord) {
    TempFolder folder;
    const std::wstring records = folder.File("records.jsonl");
    RecordsFollower follower(records);
    EXPECT_THAT(Drain(&follower), ElementsAre());  // no file yet: nothing waits
    Append(records,
           "{\"a\":1}\n\n   \n" + std::string(kMaxSentRecord + 1, 'x') + "\n{\"b\":2}\n{\"c\"");
    // The comma makes Refresh run before Waiting. The five are all the complete lines, including
    // the empty, the blank and the over-long one, which are passed over only when lines are handed
    // out. The torn last line is not counted.
    EXPECT_EQ((follower.Refresh(nullptr), follower.Waiting()), 5u);
    EXPECT_THAT(Drain(&follower), ElementsAre("{\"a\":1}", "{\"b\":2}"));
    EXPECT_EQ(follower.Waiting(), 0u);
    EXPECT_EQ(follower.TooLong(), 1u);
    // Completes the torn line. It must now come out whole, from its first byte, and not just the
    // part added here.
    Append(records, ":3}\n");
    EXPECT_THAT(Drain(&follower), ElementsAre("{\"c\":3}"));
}

TEST(RecordsFollower, ARewindHandsOutAgainWhatWasNotAcknowledged) {
    TempFolder folder;
    const std::wstring records = folder.File("records.jsonl");
    Append(records, "1\n2\n3\n");
    RecordsFollower follower(records);
    std::string error;
    ASSERT_TRUE(follower.Refresh(&error));
    std::string line;
    std::uint64_t end = 0;
    ASSERT_TRUE(follower.NextLine(&line, &end, &error));
    follower.Acknowledged(end);
    ASSERT_TRUE(follower.NextLine(&line, &end, &error));
    follower.Rewind();
    EXPECT_EQ(follower.Waiting(), 2u);
    EXPECT_THAT(Drain(&follower), ElementsAre("2", "3"));
}

TEST(RecordsFollower, GoesOnWhereTheSavedStateLeftOffUnlessTheFileIsAnotherNow) {
    const struct {
        const char* name;
        void (*change)(const std::wstring& records);
        std::vector<std::string> sentAgain;
    } cases[] = {
        {"appended", [](const std::wstring& r) { Append(r, "3\n"); }, {"3"}},
        {"replaced by a rename",
         [](const std::wstring& r) {
             // The old file lives on under another name, so the new one cannot be given the same
             // file identity by the system.
             std::filesystem::rename(FsPath(r), FsPath(r + L".1"));
             Append(r, "new\n");
         },
         {"new"}},
        {"truncated and written anew",
         [](const std::wstring& r) {
             std::ofstream(FsPath(r), std::ios::binary | std::ios::trunc) << "x\n";
         },
         {"x"}},
        {"rewritten, same length",
         [](const std::wstring& r) {
             // Opening for both reading and writing does not truncate, so the four bytes are
             // overwritten in place. Identity and size stay the same, and only the content shows
             // that this is no longer the file that was sent.
             std::ofstream(FsPath(r), std::ios::binary | std::ios::in | std::ios::out) << "9\n8\n";
         },
         {"9", "8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::wstring records = folder.File("records.jsonl");
        Append(records, "1\n2\n");
        {
            // The inner scope ends the first follower before the file changes, so the second has
            // nothing but the saved state to go by.
            RecordsFollower first(records);
            ASSERT_THAT(Drain(&first), ElementsAre("1", "2"));
        }
        c.change(records);
        RecordsFollower again(records);
        EXPECT_EQ(Drain(&again), c.sentAgain);
    }
}

TEST(RecordsFollower, FinishesTheOldFileBeforeTakingTheNewOne) {
    TempFolder folder;
    const std::wstring records = folder.File("records.jsonl");
    Append(records, "1\n");
    RecordsFollower follower(records);
    ASSERT_THAT(Drain(&follower), ElementsAre("1"));
    std::filesystem::rename(FsPath(records), FsPath(records + L".1"));
    // Written to the renamed file while the follower is still on it. The first Drain must deliver
    // this line and nothing else; the new file's line comes with the next one. Switching at once
    // would lose "2".
    Append(records + L".1", "2\n");
    Append(records, "new\n");
    EXPECT_THAT(Drain(&follower), ElementsAre("2"));
    EXPECT_THAT(Drain(&follower), ElementsAre("new"));
}

TEST(SendingView, SaysTheStateInTheStationsWords) {
    SenderStatus status;
    const auto now = std::chrono::system_clock::now();
    status.state = SenderState::kAllSent;
    EXPECT_EQ(SendingViewOf(status, nullptr, now).text, "records: all sent");
    status.state = SenderState::kUnreachable;
    status.waiting = 12;
    // 36133 seconds after midnight are 10 hours, 2 minutes and 13 seconds. The checks at 59 and 61
    // seconds place the limit for "late" at about a minute.
    status.unreachableSince = std::chrono::system_clock::time_point(std::chrono::seconds(36133));
    SendingView view = SendingViewOf(status, nullptr, status.unreachableSince + 59s);
    EXPECT_EQ(view.text, "records: 12 waiting, collector unreachable since 10:02:13 UTC");
    EXPECT_FALSE(view.late);
    EXPECT_TRUE(SendingViewOf(status, nullptr, status.unreachableSince + 61s).late);
    SendingEvents events;
    status.problem = "Connection refused";
    EXPECT_THAT(events.Next(status, nullptr), HasSubstr("since 10:02:13 UTC (Connection refused)"));
    status.waiting = 13;
    // Next returns text when the state changes and an empty string otherwise, so a growing backlog
    // does not fill the log.
    EXPECT_EQ(events.Next(status, nullptr), "");  // a count is no event
    status.state = SenderState::kAllSent;
    EXPECT_EQ(events.Next(status, nullptr), "records: all sent");
}

// A collector in memory: answers every syslog frame with 200 (or refuses connections, or
// takes them and never answers), keeping the messages it took.
class MemoryCollector {
  public:
    enum class Mode { kAnswers, kRefuses, kSilent };

    // The returned function and the sessions it makes keep a plain pointer to this collector. It
    // must outlive the sender, so tests declare it first.
    ConnectFunction Connector() {
        return [this](const CollectorAddress&, Deadline, const std::atomic<bool>*,
                      std::string* error) -> std::unique_ptr<Connection> {
            std::lock_guard<std::mutex> lock(mutex_);
            if (mode_ == Mode::kRefuses) {
                *error = "Connection refused";
                return nullptr;
            }
            // A silent collector still gets a session here. It differs from an answering one only
            // in Receive, which holds the answers back.
            return std::make_unique<Session>(this);
        };
    }
    void SetMode(Mode mode) {
        std::lock_guard<std::mutex> lock(mutex_);
        mode_ = mode;
        // Wakes a session waiting in Receive, so that a change to kAnswers releases the answers
        // held back until then.
        changed_.notify_all();
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // Waits (bounded) until count messages are in.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return messages_.size() >= count; });
    }
    // Waits (bounded) until a session has sent its open.
    bool WaitForOpen(std::chrono::milliseconds longest = 20s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, longest, [&] { return opens_ > 0; });
    }

  private:
    // The sender's thread calls Send and Receive while the test's thread reads the collector, so
    // both lock the owner's mutex, which also guards the two buffers here.
    class Session : public Connection {
      public:
        explicit Session(MemoryCollector* owner) : owner_(owner) {}
        bool Send(const std::string& bytes, Deadline, std::string*) override {
            std::lock_guard<std::mutex> lock(owner_->mutex_);
            in_ += bytes;
            // Takes as many complete frames as in_ holds; an incomplete one stays for the next
            // Send. For "2 syslog 8 <133>1 x" and its newline, the spaces are at 1 and 8, the
            // length ends at 10, the data starts at 11, and 11 + 8 + 1 = 20 bytes make the frame.
            for (;;) {
                const auto space1 = in_.find(' ');
                const auto space2 = in_.find(' ', space1 + 1);
                if (space1 == std::string::npos || space2 == std::string::npos)
                    break;
                const auto lengthEnd = in_.find_first_of(" \n", space2 + 1);
                if (lengthEnd == std::string::npos)
                    break;
                // The substring includes the space or newline after the digits, where stoul stops.
                const std::size_t length = std::stoul(in_.substr(space2 + 1, lengthEnd - space2));
                // A frame of length 0 has no space before its data: the newline right after the
                // length is already the trailer.
                const std::size_t dataStart = length == 0 ? lengthEnd : lengthEnd + 1;
                if (in_.size() < dataStart + length + 1)
                    break;
                const std::string txnr = in_.substr(0, space1);
                const std::string command = in_.substr(space1 + 1, space2 - space1 - 1);
                if (command == "syslog")
                    owner_->messages_.push_back(in_.substr(dataStart, length));
                owner_->opens_ += command == "open";
                // The answer is queued in every mode, also when the collector is silent. An open
                // gets the same bare "200 OK" as a record, without any offer lines.
                out_ += txnr + (command == "close" ? " rsp 0\n" : " rsp 6 200 OK\n");
                in_.erase(0, dataStart + length + 1);
            }
            owner_->changed_.notify_all();
            return true;
        }
        ReceiveOutcome Receive(std::string* bytes, Deadline deadline, std::string*) override {
            std::unique_lock<std::mutex> lock(owner_->mutex_);
            owner_->changed_.wait_until(
                lock, deadline, [&] { return !out_.empty() && owner_->mode_ == Mode::kAnswers; });
            // The wait can also end at the deadline, so the condition is checked again before
            // anything is handed out.
            if (out_.empty() || owner_->mode_ != Mode::kAnswers)
                return ReceiveOutcome::kTimeOut;
            *bytes += out_;
            out_.clear();
            return ReceiveOutcome::kData;
        }

      private:
        MemoryCollector* owner_;
        std::string in_;
        std::string out_;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    Mode mode_ = Mode::kAnswers;
    std::vector<std::string> messages_;
    int opens_ = 0;
};

// Short waits let a test go through time-outs and retries within milliseconds. The host name is
// the one RecordsIn looks for in each message.
SenderSettings FastSettings(const std::wstring& records, MemoryCollector* collector) {
    SenderSettings settings;
    settings.recordsPath = FsPath(records);
    settings.collector = {"collector", "20514"};
    settings.host = "line-3";
    settings.connect = collector->Connector();
    settings.answerTimeOut = 200ms;
    settings.firstRetry = 10ms;
    settings.lastRetry = 40ms;
    settings.look = 5ms;
    return settings;
}

bool WaitForState(const RecordSender& sender, SenderState state) {
    // The state can only be polled, as the sender tells nobody when it changes. The limit turns a
    // sender that hangs into a failed test.
    const auto end = Clock::now() + 20s;
    while (sender.Status().state != state) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::vector<std::string> RecordsIn(const std::vector<std::string>& messages) {
    std::vector<std::string> records;
    for (const std::string& message : messages) {
        EXPECT_THAT(message, testing::StartsWith("<133>1 "));
        EXPECT_THAT(message, HasSubstr(" line-3 tarvo-records - - - "));
        // The separator is 7 characters long, so the record starts right behind it. The first
        // match is the one in the header, even if a record contains the same characters.
        records.push_back(message.substr(message.find(" - - - ") + 7));
    }
    return records;
}

TEST(RecordSender, SendsEachCompleteLineOnceAndGoesOnAfterARestart) {
    TempFolder folder;
    const std::wstring records = folder.File("records.jsonl");
    MemoryCollector collector;
    std::string lines;
    for (int i = 0; i < 300; ++i)
        lines += "{\"n\":" + std::to_string(i) + "}\n";
    Append(records, lines + "{\"torn\"");
    {
        RecordSender sender(FastSettings(records, &collector));
        sender.Start();
        ASSERT_TRUE(collector.WaitFor(300));
        // A message reaches the collector before the sender has read its answer. Waiting for
        // kAllSent makes sure that all 300 are acknowledged before they are counted.
        ASSERT_TRUE(WaitForState(sender, SenderState::kAllSent));
        EXPECT_EQ(sender.Status().sent, 300u);
        sender.Stop(0ms);
    }
    SendState state;
    ASSERT_TRUE(LoadSendState(records, &state));
    // The acknowledged place is a byte offset behind the last complete line; the torn line after
    // it is not included.
    EXPECT_EQ(state.acknowledged, lines.size());
    Append(records, ":1}\n");
    RecordSender again(FastSettings(records, &collector));
    again.Start();
    ASSERT_TRUE(collector.WaitFor(301));
    ASSERT_TRUE(WaitForState(again, SenderState::kAllSent));
    const std::vector<std::string> sent = RecordsIn(collector.Messages());
    // Exactly 301 shows that the restarted sender repeated nothing. Waiting for kAllSent first
    // gives any repeated record the time to arrive.
    ASSERT_EQ(sent.size(), 301u);
    EXPECT_EQ(sent[0], "{\"n\":0}");
    EXPECT_EQ(sent[299], "{\"n\":299}");
    EXPECT_EQ(sent[300], "{\"torn\":1}");
}

TEST(RecordSender, WaitsOutACollectorThatRefusesOrNeverAnswers) {
    for (const auto mode : {MemoryCollector::Mode::kRefuses, MemoryCollector::Mode::kSilent}) {
        SCOPED_TRACE(mode == MemoryCollector::Mode::kRefuses ? "refuses" : "silent");
        TempFolder folder;
        const std::wstring records = folder.File("records.jsonl");
        MemoryCollector collector;
        collector.SetMode(mode);
        Append(records, "{\"a\":1}\n{\"b\":2}\n");
        RecordSender sender(FastSettings(records, &collector));
        sender.Start();
        ASSERT_TRUE(WaitForState(sender, SenderState::kUnreachable));
        const SenderStatus down = sender.Status();
        EXPECT_EQ(down.waiting, 2u);
        EXPECT_THAT(
            down.problem,
            HasSubstr(mode == MemoryCollector::Mode::kRefuses ? "refused" : "does not answer"));
        // The sender keeps running and has to recover by itself through its retries; nothing
        // restarts it.
        collector.SetMode(MemoryCollector::Mode::kAnswers);
        ASSERT_TRUE(WaitForState(sender, SenderState::kAllSent));
        // Frames sent to the silent collector went again on a new session: duplicates only of
        // what was never acknowledged.
        std::vector<std::string> sent = RecordsIn(collector.Messages());
        // The silent collector keeps messages it never acknowledges, so a record may be there more
        // than once. The count therefore has only a lower limit, and the last message must be the
        // last record.
        EXPECT_GE(sent.size(), 2u);
        EXPECT_EQ(sent.back(), "{\"b\":2}");
    }
}

TEST(RecordSender, AStopDoesNotWaitForACollectorThatNeverAnswers) {
    TempFolder folder;
    const std::wstring records = folder.File("records.jsonl");
    MemoryCollector collector;
    collector.SetMode(MemoryCollector::Mode::kSilent);
    Append(records, "{\"a\":1}\n");
    SenderSettings settings = FastSettings(records, &collector);
    settings.answerTimeOut = 1h;  // only the stop can end the wait
    RecordSender sender(settings);
    sender.Start();
    // Makes sure that the stop comes once the open is out, when the sender has an answer to wait
    // for that will not come.
    ASSERT_TRUE(collector.WaitForOpen());
    sender.Stop(10ms);
    EXPECT_EQ(sender.Status().state, SenderState::kEnded);
    EXPECT_FALSE(sender.Status().allSentAtEnd);
}

TEST(RecordSender, OneSenderPerFileTheOtherSaysSo) {
    TempFolder folder;
    const std::wstring records = folder.File("records.jsonl");
    MemoryCollector collector;
    Append(records, "{\"a\":1}\n");
    RecordSender first(FastSettings(records, &collector));
    first.Start();
    // The first sender has nothing left to send but still holds the file, so the second is kept
    // out until the first is stopped.
    ASSERT_TRUE(WaitForState(first, SenderState::kAllSent));
    RecordSender second(FastSettings(records, &collector));
    second.Start();
    ASSERT_TRUE(WaitForState(second, SenderState::kHeldElsewhere));
    EXPECT_EQ(second.Status().problem, "another program sends records.jsonl");
    // Gives up the file, and the second sender, still running, takes over from the saved place. It
    // sends only the new record, so each arrives exactly once.
    first.Stop(0ms);
    Append(records, "{\"b\":2}\n");
    ASSERT_TRUE(collector.WaitFor(2));
    ASSERT_TRUE(WaitForState(second, SenderState::kAllSent));
    EXPECT_THAT(RecordsIn(collector.Messages()), ElementsAre("{\"a\":1}", "{\"b\":2}"));
}

// Without plain RELP asked for, nothing goes to the collector but through TLS: a TLS that
// cannot start (here its CA file is missing) sends nothing at all, and says why.
TEST(RecordSender, RecordsAskedToGoOverTlsNeverGoPlain) {
    TempFolder folder;
    const std::wstring records = folder.File("records.jsonl");
    MemoryCollector collector;
    Append(records, "{\"a\":1}\n");
    // The connector still leads to the memory collector, so a sender that fell back to plain RELP
    // would leave its open or its record there.
    SenderSettings settings = FastSettings(records, &collector);
    EXPECT_EQ(RecordSender(settings).Route(), "collector:20514, plain RELP");
    TlsSettings tls;
    tls.caFile = FsPath(folder.File("missing-ca.pem"));
    tls.certFile = FsPath(folder.File("station.pem"));
    tls.keyFile = FsPath(folder.File("station.key"));
    settings.tls = tls;
    RecordSender sender(settings);
    EXPECT_EQ(sender.Route(), "collector:20514, TLS");
    sender.Start();
    ASSERT_TRUE(WaitForState(sender, SenderState::kUnreachable));
    EXPECT_FALSE(sender.Status().problem.empty());
    sender.Stop(0ms);
    EXPECT_TRUE(collector.Messages().empty());
    // A wait of zero checks the count once. The sender has been stopped by then, so no open can
    // follow later.
    EXPECT_FALSE(collector.WaitForOpen(0ms)) << "a RELP open went out in the clear";
}

}  // namespace
