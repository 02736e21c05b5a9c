// Answering the ad on the screen with a letter to its poster.
#pragma once

#include <string>
#include <vector>

namespace ads {

// Takes five lines from the caller; on save writes the letter file and delivers it.
// A delivered letter's file is deleted and the reply logged; one that could not be
// delivered is kept for the sysop (the caller is told, nothing is logged). Returns to
// the screen it was called from.
void ReplyToAd();

// "answer." + the node number (at most 3 digits), the whole at most 12 characters:
// the letter file's name while no other process on this node has one of that name.
std::string ReplyLetterFileName();
// The lines of the letter for the reply draft (the anonymous form when `anonymous`).
std::vector<std::string> ReplyLetterLines(bool anonymous);

// Creates the letter file for `bytes` under a name no other process holds:
// ReplyLetterFileName() when it is free, else that name with ".<pid>.<n>" after it.
// Returns the name. A file that cannot be written is a run-time error stop.
std::string WriteLetterFile(const std::string& bytes);

// Delivers the letter file: into the host's MAIL base when this host has one, else
// through the sysop's ZORVIK_REPLY_COMMAND when set. True when it reached the
// poster's mail.
bool DeliverReplyLetter(const std::string& letter_file, const std::string& bytes);

// Keeps an undelivered letter in the door's directory, with its addressee, sender and
// subject above it, and names the file on the sysop's screen. Returns its name.
std::string KeepUndeliveredLetter(const std::string& letter_file, const std::string& bytes);

}  // namespace ads
