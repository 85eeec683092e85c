/*
 * Speaks RELP over a Connection: numbers and sends frames, gathers the incoming bytes in received_
 * and cuts whole answers out of them. Open has to succeed before SendSyslog is used. Sending does
 * not wait for an answer, so a caller can have several records under way and match them to their
 * answers by the transaction number that SendSyslog and NextAnswer both give. Bytes beyond one
 * answer stay in received_ for the next call. ReadAnswer is the one place that waits for the
 * collector.
 */
#include "station/relp_client.h"

#include <utility>

namespace {

// RELP numbers transactions from 1 to 999999999, then starts again at 1.
constexpr std::uint32_t kMaxTxnr = 999999999;
// The longest frame header ("999999999 serverclose 999999999 ") and answer data we read.
constexpr std::size_t kMaxHeader = 64;
// Without this limit, a length in a frame header alone would decide how far received_ grows.
constexpr std::size_t kMaxAnswerData = 64 * 1024;

// The number at text[*at] up to the next space or line end, moving *at past it; false when
// there is no whole number yet (*incomplete) or it is no number.
bool TakeNumber(const std::string& text, std::size_t* at, std::uint64_t* value, bool* incomplete) {
    std::size_t end = *at;
    // At most ten digits are taken, which stoull can hold. With an eleventh digit the loop stops
    // in front of it, and since that is neither a space nor a line end, the number is refused
    // below.
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - *at < 10)
        ++end;
    // Digits that reach the end of the buffer may go on in the next bytes: "20" can still become
    // "200". On success text[*at] therefore exists, and callers may look at it without a size
    // check.
    if (end == text.size()) {
        *incomplete = true;
        return false;
    }
    if (end == *at || (text[end] != ' ' && text[end] != '\n'))
        return false;
    *value = std::stoull(text.substr(*at, end - *at));
    *at = end;
    return true;
}

// "200 OK\n..." -> 200; 0 when the data starts with no code.
int StatusCode(const std::string& data) {
    if (data.size() < 3)
        return 0;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (data[i] < '0' || data[i] > '9')
            return 0;
        code = code * 10 + (data[i] - '0');
    }
    return code;
}

std::string FirstLine(const std::string& text) {
    // Without a line end, find gives npos and substr returns the whole text.
    return text.substr(0, text.find('\n'));
}

}  // namespace

RelpClient::RelpClient(std::unique_ptr<Connection> connection, const std::atomic<bool>* abandon)
    : connection_(std::move(connection)), abandon_(abandon) {}

std::string RelpClient::FrameText(std::uint32_t txnr, const std::string& command,
                                  const std::string& data) {
    // DATALEN counts bytes, so the data may itself hold line ends. "abc" as syslog data under
    // number 2 gives "2 syslog 3 abc\n", and an empty close gives "2 close 0\n".
    std::string frame = std::to_string(txnr) + " " + command + " " + std::to_string(data.size());
    if (!data.empty())
        frame += " " + data;
    frame += '\n';
    return frame;
}

std::uint32_t RelpClient::NextTxnr() {
    // lastTxnr_ starts at 0, so the first number is 1, and 0 is never given out. A number is used
    // up even when its frame cannot be sent.
    lastTxnr_ = lastTxnr_ >= kMaxTxnr ? 1 : lastTxnr_ + 1;
    return lastTxnr_;
}

// Parses from the front of received_ on each call and removes bytes only when a whole frame is
// there. After kNeedMore the same bytes are parsed again with more behind them; after kMalformed
// they stay, and ReadAnswer quotes them.
RelpClient::FrameOutcome RelpClient::TakeFrame(Answer* frame) {
    bool incomplete = false;
    std::size_t at = 0;
    std::uint64_t txnr = 0;
    std::uint64_t length = 0;
    if (!TakeNumber(received_, &at, &txnr, &incomplete) || received_[at] != ' ')
        return incomplete ? FrameOutcome::kNeedMore : FrameOutcome::kMalformed;
    const std::size_t commandStart = ++at;
    // A command is at most 32 characters long; a longer one leaves at on a character that is no
    // space and is refused below.
    while (at < received_.size() && received_[at] != ' ' && at - commandStart < 32)
        ++at;
    if (at == received_.size())
        return received_.size() > kMaxHeader ? FrameOutcome::kMalformed : FrameOutcome::kNeedMore;
    if (received_[at] != ' ' || at == commandStart)
        return FrameOutcome::kMalformed;
    frame->command = received_.substr(commandStart, at - commandStart);
    ++at;
    if (!TakeNumber(received_, &at, &length, &incomplete))
        return incomplete ? FrameOutcome::kNeedMore : FrameOutcome::kMalformed;
    if (length > kMaxAnswerData)
        return FrameOutcome::kMalformed;
    // DATALEN 0 may stand alone or be followed by a space before the trailer.
    const std::size_t dataStart = received_[at] == ' ' ? at + 1 : at;
    if (received_[at] == '\n' && length != 0)
        return FrameOutcome::kMalformed;
    // The 1 is the trailing line end. For "1 rsp 6 200 OK\n" dataStart is 8 and length 6, so 15
    // bytes are needed and the line end is at 14.
    if (received_.size() < dataStart + length + 1)
        return FrameOutcome::kNeedMore;
    if (received_[dataStart + length] != '\n')
        return FrameOutcome::kMalformed;
    frame->txnr = static_cast<std::uint32_t>(txnr);
    frame->data = received_.substr(dataStart, length);
    received_.erase(0, dataStart + length + 1);
    return FrameOutcome::kFrame;
}

// Looks at the buffered bytes before it waits, so an answer that has already arrived is returned
// even when the deadline has passed.
AnswerOutcome RelpClient::ReadAnswer(Deadline deadline, Answer* frame, std::string* error) {
    for (;;) {
        switch (TakeFrame(frame)) {
            case FrameOutcome::kFrame:
                if (frame->command == "serverclose") {
                    *error = "the collector ended the session";
                    return AnswerOutcome::kFailed;
                }
                if (frame->command != "rsp") {
                    *error = "the collector sent '" + frame->command + "', not an answer";
                    return AnswerOutcome::kFailed;
                }
                return AnswerOutcome::kAcknowledged;
            case FrameOutcome::kMalformed:
                *error = "the collector's answer is not RELP: '" +
                         FirstLine(received_.substr(0, kMaxHeader)) + "'";
                return AnswerOutcome::kFailed;
            case FrameOutcome::kNeedMore:
                break;
        }
        switch (connection_->Receive(&received_, NextSlice(deadline), error)) {
            case ReceiveOutcome::kData:
                break;
            case ReceiveOutcome::kTimeOut:
                // A time-out here is only the end of one slice. Waiting in slices lets abandon_ be
                // noticed well before a distant deadline; the loop goes on until that deadline is
                // reached.
                if (abandon_ != nullptr && *abandon_) {
                    *error = "stopped";
                    return AnswerOutcome::kFailed;
                }
                if (std::chrono::steady_clock::now() >= deadline)
                    return AnswerOutcome::kTimeOut;
                break;
            case ReceiveOutcome::kClosed:
                return AnswerOutcome::kFailed;
        }
    }
}

bool RelpClient::Open(Deadline deadline, std::string* error) {
    const std::uint32_t txnr = NextTxnr();
    const std::string offers = "relp_version=0\nrelp_software=tarvo\ncommands=syslog";
    if (!connection_->Send(FrameText(txnr, "open", offers), deadline, error))
        return false;
    Answer answer;
    switch (ReadAnswer(deadline, &answer, error)) {
        case AnswerOutcome::kTimeOut:
            *error = "the collector does not answer (timed out)";
            return false;
        case AnswerOutcome::kFailed:
            // TakeFrame fills in command before the frame is complete, so a serverclose cut off by
            // the end of the connection counts as well.
            endedAtOpen_ = answer.command == "serverclose";
            return false;
        case AnswerOutcome::kAcknowledged:
            break;
    }
    // The answer has to name the number of this open; a 200 for another transaction does not start
    // the session.
    if (answer.txnr != txnr || StatusCode(answer.data) != 200) {
        *error = "the collector refused the session: '" + FirstLine(answer.data) + "'";
        return false;
    }
    // Refused only when the answer has a commands line that does not begin with syslog. An answer
    // without such a line, such as "200 OK\nrelp_version=0", is accepted.
    if (answer.data.find("\ncommands=syslog") == std::string::npos &&
        answer.data.find("\ncommands=") != std::string::npos) {
        *error = "the collector takes no syslog messages over RELP";
        return false;
    }
    return true;
}

bool RelpClient::SendSyslog(const std::string& message, Deadline deadline, std::uint32_t* txnr,
                            std::string* error) {
    *txnr = NextTxnr();
    return connection_->Send(FrameText(*txnr, "syslog", message), deadline, error);
}

AnswerOutcome RelpClient::NextAnswer(Deadline deadline, std::uint32_t* txnr, std::string* error) {
    Answer answer;
    const AnswerOutcome outcome = ReadAnswer(deadline, &answer, error);
    if (outcome != AnswerOutcome::kAcknowledged)
        return outcome;
    *txnr = answer.txnr;
    // *txnr is set before this check, so a refusal still tells the caller which record it
    // concerns. After a time-out or a failed read it is unchanged.
    if (StatusCode(answer.data) != 200) {
        *error = "the collector refused a record: '" + FirstLine(answer.data) + "'";
        return AnswerOutcome::kFailed;
    }
    return AnswerOutcome::kAcknowledged;
}

// Reads a single answer and ignores what it says. Answers to syslog frames still under way come
// first in the stream, so collect them with NextAnswer before closing.
void RelpClient::Close(Deadline deadline) {
    std::string error;
    if (!connection_->Send(FrameText(NextTxnr(), "close", ""), deadline, &error))
        return;
    Answer answer;
    ReadAnswer(deadline, &answer, &error);
}
