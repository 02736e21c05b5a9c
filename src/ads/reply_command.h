// Delivering a reply letter through a command the sysop names, for hosts whose mail
// is not kept in a MAIL base of their own kind.
#pragma once

#include <string>

namespace ads {

constexpr const char* kReplyCommandVariable = "ZORVIK_REPLY_COMMAND";
constexpr int kReplyCommandTimeoutMs = 30000;

// The program named by ZORVIK_REPLY_COMMAND, "" when there is none.
std::string ReplyCommand();

// Runs `command` (a program, not a shell line) with the recipient, sender and subject
// as its three arguments and `letter` on its standard input. True when it exits with
// 0 within the time limit; otherwise one line on the sysop's screen says what became
// of it (a program still running at the limit is ended).
bool DeliverByCommand(const std::string& command, const std::string& to, const std::string& from,
                      const std::string& subject, const std::string& letter);

// Test seam: the time limit, kReplyCommandTimeoutMs when `ms` is 0.
void SetReplyCommandTimeoutForTest(int ms);

}  // namespace ads
