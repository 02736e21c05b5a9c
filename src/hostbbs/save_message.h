// Saving a private message into the open message base: the recipient made a member,
// text and header stored, the header linked into its thread, the base's order and
// the recipient's chain of mail, and the counters updated, all under the base lock.
//
// Writes never let a link reach the disk before what it names: the text blocks and
// the new header are written as soon as the header is linked (the caches may write
// other records back early when they fill up); CommitSave, before the outermost
// unlock, writes the rest: the headers and chain heads that link to it, the info
// block, and last the member record that names it as the latest mail. A write that
// fails on the way ends the program (exit code 2); what was not written by then is
// dropped, so the base is left without dangling links, and a save that took the base
// lock itself lets go of it on the way out.
#pragma once

#include <cstdint>
#include <string>

#include "hostbbs/message_text.h"

namespace hostbbs {

// Under the base lock, before anything of a save of `text` is written: what the save
// relies on passes the base checker's rules (the files' layout, the free records it
// takes, the counters against the files and the headers it reads, the chain its
// number heads, the ends of the base's order and of the recipient's mail, the member
// tree), and the recipient's member can be looked up without meeting a damaged user
// or alias file. A bounded number of records is read, whatever the base holds. False,
// after one "Damaged ..." line for the sysop naming the file and what is wrong with
// it (the first fault the whole check finds), when anything is damaged.
bool CheckBaseForSave(const MessageText& text, const std::string& recipient);

// Makes sure the member file of the open base has a record for the person `name`
// stands for: the name itself, or the user behind an alias of that name. A name that
// is neither a user nor an alias of one gets no record, and neither does one whose
// lookup met a damaged file (the report is the sysop's line; nothing is written).
void ResolveRecipient(const std::string& name);

// `header` (256 bytes): sender at 21, recipient at 51, subject at 81, time at 122,
// date at 124, every other byte zero; filled in and written. `reply_target` 0 starts
// a thread, > 0 answers that MessageId, < 0 answers message number -reply_target.
// `show_progress` writes "Saving Message" on the local screen; `make_id` makes a new
// MessageId (else the one at offset 5 is kept); `notify` enters the message in the
// recipient's chain of mail. Returns the header record number, 0 when nothing was
// saved (no lock, no text block, or damage found by CheckBaseForSave or on the way).
int32_t SaveMessage(MessageText& text, uint8_t* header, int32_t reply_target, bool show_progress,
                    bool make_id, bool notify);

// With the outermost base lock held: writes what the caches hold in the safe order
// above. UnlockBase then has nothing left to write but the unlock itself.
void CommitSave();
// Forgets every write still waiting in the base's caches (after a failed write, so
// that closing the base writes nothing more).
void DropUnwrittenSave();

}  // namespace hostbbs
