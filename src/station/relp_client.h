#pragma once
// The client side of RELP as rsyslog's imrelp speaks it: "TXNR SP COMMAND SP DATALEN [SP
// DATA] LF" frames; an `open` offering relp_version 0 and the syslog command, `syslog`
// frames that the collector answers in order with "rsp 200 OK" once it holds them, and a
// `close`. Several frames may be on their way at once; each answer names the transaction
// it acknowledges.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "system/connection.h"

enum class AnswerOutcome {
    kAcknowledged,  // "200": *txnr is held by the collector
    kTimeOut,       // no whole answer before the deadline
    kFailed,        // refused, closed, or not RELP; *error says which
};

class RelpClient {
  public:
    // Every wait ends early once *abandon is set (null: never).
    RelpClient(std::unique_ptr<Connection> connection, const std::atomic<bool>* abandon);

    // Sends the open offer and waits for its 200. False with *error.
    bool Open(Deadline deadline, std::string* error);
    // The collector answered the open offer by ending the session (as a TLS collector does
    // with a station whose name it does not permit).
    bool EndedAtOpen() const { return endedAtOpen_; }
    // Sends one syslog frame with message as its data; *txnr: the number its answer names.
    bool SendSyslog(const std::string& message, Deadline deadline, std::uint32_t* txnr,
                    std::string* error);
    // The next answer to a syslog frame.
    AnswerOutcome NextAnswer(Deadline deadline, std::uint32_t* txnr, std::string* error);
    // Sends close and waits (until deadline) for its answer; the connection ends either way.
    void Close(Deadline deadline);

  private:
    struct Answer {
        std::uint32_t txnr = 0;
        std::string command;
        std::string data;
    };
    enum class FrameOutcome { kFrame, kNeedMore, kMalformed };

    std::string FrameText(std::uint32_t txnr, const std::string& command, const std::string& data);
    std::uint32_t NextTxnr();
    FrameOutcome TakeFrame(Answer* frame);
    AnswerOutcome ReadAnswer(Deadline deadline, Answer* frame, std::string* error);

    std::unique_ptr<Connection> connection_;
    std::string received_;
    const std::atomic<bool>* abandon_;
    bool endedAtOpen_ = false;
    std::uint32_t lastTxnr_ = 0;
};
