/*
 * Runs one command on a door directory from the command line and turns its outcome into an exit
 * code. RunAdsCommand parses the arguments, checks that they form a command, then enters the
 * directory, loads the rules and dispatches to a handler. The order matters: Dispatch indexes the
 * words without checking their number, and the category lookups need the rules. Handlers that
 * print collect their text in an Out, whose Done supplies the exit code, and convert stored texts
 * to UTF-8 on the way. Program ends raised below the handlers arrive as exceptions and are turned
 * into messages in RunInDoorDir.
 */
#include "ads/ads_command.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>

#include "ads/ad_record.h"
#include "ads/ads_export.h"
#include "ads/ads_file.h"
#include "ads/ads_html.h"
#include "ads/ads_lock.h"
#include "ads/ads_log.h"
#include "ads/daily_maintenance.h"
#include "ads/date_number.h"
#include "ads/echo_export.h"
#include "ads/echo_import.h"
#include "ads/echo_netmail_delivery.h"
#include "ads/echo_settings.h"
#include "ads/host_sink.h"
#include "ads/remote_ads.h"
#include "ads/rules.h"
#include "doorkit/door_session.h"
#include "hostbbs/host_start_up.h"
#include "platform/program_end.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/text_file.h"

namespace ads {
namespace {

// Plain text that nothing ties to the code: the commands must be kept in step with kShapes, the
// default of 60 with kDefaultWaitSeconds and the exit codes with the kCommand constants.
constexpr char kUsage[] =
    "Usage: zorvik-ads [-d DOORDIR] [--wait SECONDS] COMMAND\n"
    "       zorvik-ads --help | --version\n"
    "\n"
    "The classified ads of a ZORVIK door directory, outside a session. Safe while\n"
    "nodes run: every change takes lock.rec as a node does.\n"
    "\n"
    "Commands (CATEGORY is a number or a name, any case):\n"
    "  list [CATEGORY]              one ad a line: category, number, date, poster\n"
    "                               or (anonymous), heading; tab-separated\n"
    "  show CATEGORY N              the whole ad\n"
    "  export --json|--csv [CATEGORY]\n"
    "                               every ad in UTF-8: a JSON array, or CSV\n"
    "  remove CATEGORY N [--poster NAME]\n"
    "                               deletes ad N (only if NAME posted it), logged\n"
    "                               in zorvik.log as the sysop's delete\n"
    "  expire                       the daily maintenance, now\n"
    "  import                       the echo area's new messages from binkd's\n"
    "                               inbound (ads-echo.cfg), and the messages held\n"
    "                               for links sent\n"
    "  html OUTDIR [--title TEXT]   the ads as static web pages in OUTDIR\n"
    "\n"
    "Options:\n"
    "  -d DOORDIR       the door's directory (default: the current directory)\n"
    "  --wait SECONDS   how long to wait for lock.rec before giving up (default 60)\n"
    "\n"
    "Exit codes: 0 done, 1 bad usage or no such ad, 2 a file or lock error.\n"
    "The manual page zorvik-ads(1) says more.\n";

constexpr int kDefaultWaitSeconds = 60;

void Err(const std::string& s) {
  std::string line = "zorvik-ads: " + s + "\n";
  std::fputs(line.c_str(), stderr);
}

int Usage(const std::string& why) {
  Err(why);
  std::fputs("Try 'zorvik-ads --help'.\n", stderr);
  return kCommandUsage;
}

// What the command prints, gathered and written in large pieces.
struct Out {
  std::string buf;
  // Once set it stays set. A failed write doesn't stop the command; it is reported once, by Done,
  // and decides the exit code.
  bool failed = false;
  void Flush() {
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size()) {
      failed = true;
    }
    buf.clear();
  }
  void MaybeFlush() {
    // The limit is 65536 bytes. Callers ask after each ad, so the buffer passes it by one ad's
    // output at most.
    if (buf.size() >= 1 << 16) Flush();
  }
  int Done() {
    Flush();
    // stdio buffers as well, so a full disk or a closed pipe may show only at this flush.
    if (std::fflush(stdout) != 0) failed = true;
    if (failed) Err("cannot write the standard output");
    return failed ? kCommandFailed : kCommandDone;
  }
};

bool ParseWhole(std::string_view s, int max, int& v) {
  // Nine digits at most keep the sum within an int: 999999999 is below 2147483647.
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Zero is refused whatever max is. v has been overwritten even when the answer is false, so
  // callers must not use it then.
  return v >= 1 && v <= max;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // Only the ASCII letters are folded. The bytes of an accented letter in UTF-8 must be equal, so
  // é and É differ here.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // A view into the argument, so the string behind it has to outlive the result.
  return s;
}

// A category by its number or its name (letter case aside; then blanks at the ends
// aside too); 0 when none is.
int FindCategory(std::string_view arg) {
  const AdsRules& r = Rules();
  int n = 0;
  // A valid number wins over a name. With five categories, "3" is the third even if another is
  // named "3", while "12" is out of range and goes on to be looked up as a name.
  if (ParseWhole(arg, r.CategoryCount, n)) return n;
  // The exact pass covers all categories before blanks are ignored. With " Cars" as category 1 and
  // "Cars" as 2, "cars" finds 2; a single loose pass would stop at 1.
  for (bool trim : {false, true}) {
    for (int i = 1; i <= r.CategoryCount; ++i) {
      std::string name = TextAsUtf8(r.CategoryNames[i]);
      if (trim ? SameIgnoringCase(Trimmed(name), Trimmed(arg)) : SameIgnoringCase(name, arg)) {
        return i;
      }
    }
  }
  return 0;
}

std::string CategoryLabel(int c) {
  return std::to_string(c) + " (" + TextAsUtf8(Rules().CategoryNames[c]) + ")";
}

std::string DateText(int32_t d) {
  std::string iso = IsoDate(d);
  return iso.empty() ? std::to_string(d) : iso;
}

// The categories a command covers: the one named, or all.
std::vector<int> Categories(const std::optional<int>& one) {
  if (one) return {*one};
  std::vector<int> all;
  for (int i = 1; i <= Rules().CategoryCount; ++i) all.push_back(i);
  return all;
}

// Calls per_ad with the category, the ad's number counted from 1 and the ad, in file order. The
// file is read whole into memory before its first ad is handed on. The record is a temporary, so
// per_ad must not keep a pointer to it past the call. Categories that share a data file each get
// all its ads.
template <typename PerAd>
void ForEachAd(const std::vector<int>& categories, PerAd per_ad) {
  for (int c : categories) {
    // A signal ends the command between categories, with nothing half written.
    if (platform::TerminationRequested()) platform::EndProgram(kCommandFailed);
    std::vector<uint8_t> records = ReadAllRecordsLocked(Rules().DataFileNames[c]);
    for (size_t off = 0, n = 1; off + kAdRecordSize <= records.size(); off += kAdRecordSize, ++n) {
      per_ad(c, static_cast<int>(n), DecodeAdRecord(records.data() + off));
    }
  }
}

int List(const std::vector<int>& categories) {
  Out out;
  const RemoteAds remote = LoadRemoteAds();
  ForEachAd(categories, [&](int c, int n, const AdRecord& ad) {
    // The stored name is replaced before the board is added, so it isn't what gets printed for an
    // anonymous ad. Show does print it.
    const std::string poster = ad.Anonymous == 1 ? std::string("(anonymous)") : ad.PosterName;
    out.buf += std::to_string(c) + '\t' + std::to_string(n) + '\t' + DateText(ad.PostDate) + '\t' +
               TextAsUtf8(PosterAtBoard(poster, FindRemoteAd(remote, c, ad))) + '\t' +
               TextAsUtf8(ad.Heading) + '\n';
    out.MaybeFlush();
  });
  return out.Done();
}

int Export(const std::vector<int>& categories, bool json) {
  Out out;
  // Spans all categories, as the JSON output is a single array; it must be cleared only after the
  // ad has been appended.
  bool first = true;
  out.buf = json ? kJsonOpen : "";
  if (!json) AppendCsvHeader(out.buf);
  const RemoteAds remote = LoadRemoteAds();
  ForEachAd(categories, [&](int c, int n, const AdRecord& ad) {
    // Borrows the ad by pointer, which is fine because it is used up within this call.
    ExportedAd e{c, Rules().CategoryNames[c], n, &ad, FindRemoteAd(remote, c, ad)};
    if (json) {
      AppendJsonAd(e, first, out.buf);
    } else {
      AppendCsvAd(e, out.buf);
    }
    first = false;
    out.MaybeFlush();
  });
  // Written even when there were no ads, so the array that kJsonOpen began gets its end.
  if (json) out.buf += kJsonClose;
  return out.Done();
}

// Ad n of category c; none, with the reason told, when there is none.
std::optional<AdRecord> FetchOrTell(int c, int n) {
  // The narrowing to 16 bits loses nothing, because Dispatch has already held n to 1 through
  // kMaxAds.
  std::optional<AdRecord> ad = FetchAd(Rules().DataFileNames[c], static_cast<int16_t>(n));
  if (!ad) Err("category " + CategoryLabel(c) + " has no ad " + std::to_string(n));
  return ad;
}

int Show(int c, int n) {
  const std::optional<AdRecord> fetched = FetchOrTell(c, n);
  if (!fetched) return kCommandUsage;
  // fetched owns the record and has to stay alive as long as this reference is used.
  const AdRecord& ad = *fetched;
  const RemoteAds remote = LoadRemoteAds();
  Out out;
  out.buf =
      "Category:  " + CategoryLabel(c) + "\nAd number: " + std::to_string(n) +
      "\nPosted by: " + TextAsUtf8(PosterAtBoard(ad.PosterName, FindRemoteAd(remote, c, ad))) +
      (ad.Anonymous == 1 ? " (anonymously)" : "") + "\nPosted on: " + DateText(ad.PostDate) +
      "\nHeading:   " + TextAsUtf8(ad.Heading) + "\n" + kRuler70 + "\n";
  for (const std::string& line : ad.TextLines) out.buf += TextAsUtf8(line) + "\n";
  out.buf += std::string(kRuler70) + "\n";
  return out.Done();
}

int Remove(int c, int n, const std::optional<std::string>& poster) {
  const std::optional<AdRecord> fetched = FetchOrTell(c, n);
  if (!fetched) return kCommandUsage;
  const AdRecord& chosen = *fetched;
  // An ad from another board was posted by "NAME @ BOARD", never by a name of this one.
  const std::string posted_by =
      poster
          ? TextAsUtf8(PosterAtBoard(chosen.PosterName, FindRemoteAd(LoadRemoteAds(), c, chosen)))
          : std::string();
  // The comparison is exact, letter case included, and made in UTF-8, the form in which list and
  // show print names.
  if (poster && posted_by != *poster) {
    Err("ad " + std::to_string(n) + " of category " + CategoryLabel(c) + " was posted by " +
        posted_by + ", not " + *poster + "; nothing removed");
    return kCommandUsage;
  }
  // Found again by its content if other nodes moved it meanwhile; never another ad.
  if (!DeleteAd(Rules().DataFileNames[c], static_cast<int16_t>(n), &chosen)) {
    Err("ad " + std::to_string(n) + " of category " + CategoryLabel(c) +
        " was removed meanwhile by another node; nothing removed");
    return kCommandUsage;
  }
  // Logged and passed to the echo area only once the delete has succeeded, so an ad that was
  // already gone leaves no trace in either.
  CreateFileIfMissing(kLogFileName, "");
  AppendDeleteEntry(chosen, c);
  ExportAdChange(c, &chosen, nullptr);
  Out out;
  out.buf = "Removed ad " + std::to_string(n) + " of category " + CategoryLabel(c) + ": " +
            TextAsUtf8(chosen.Heading) + "\n";
  return out.Done();
}

int Import() {
  // Tested first, so that a door without echo settings gets a plain reason and neither the import
  // nor the host start-up is begun.
  if (!platform::FileExistsAnyAttr(kEchoSettingsFile)) {
    Err(std::string("no ") + kEchoSettingsFile + ": the door takes part in no echo area");
    return kCommandFailed;
  }
  const ImportCounts c = ImportEchoAds();
  if (!c.ran) return kCommandFailed;  // told on standard error
  // The replies go into the host's MAIL base as the door's do.
  hostbbs::HostStartUp(DoorHostSink());
  const NetmailDelivery d = DeliverKeptNetmail();
  Out out;
  out.buf = "Read " + std::to_string(c.messages) + " messages: " + std::to_string(c.added) +
            " new ads, " + std::to_string(c.changed) + " edited, " + std::to_string(c.removed) +
            " removed; " + std::to_string(c.duplicates) + " seen before, " +
            std::to_string(c.unknown) + " for no ad here, " + std::to_string(c.expired) +
            " expired, " + std::to_string(c.skipped) + " not taken; " + std::to_string(c.netmail) +
            " netmail kept, " + std::to_string(d.delivered) + " replies delivered, " +
            std::to_string(c.forwarded) + " passed on, " + std::to_string(c.set_aside) +
            " packets set aside" + (c.more_waiting ? "; more wait for the next run\n" : "\n");
  return out.Done();
}

// The BBS's name from the door directory's door.cfg (line 3), when there is one.
std::string BoardNameFromDoorConfig() {
  if (!platform::FileExistsAnyAttr("door.cfg")) return "";
  platform::TextFile tf;
  if (platform::TextOpenRead("door.cfg", tf) != 0) return "";
  std::string line;
  // Each read overwrites line, which leaves the third one. Errors are not looked at one by one:
  // tf.error is checked after the loop, and any failure gives an empty name.
  for (int i = 0; i < 3; ++i) platform::TextReadLine(tf, line);
  (void)platform::TextClose(tf);  // only read; its name is all that was wanted
  return tf.error == 0 ? TextAsUtf8(line) : "";
}

int Html(const std::string& out_dir, const std::optional<std::string>& title) {
  std::string failed;
  // A title given as an empty string is still used as given; door.cfg is read only when there was
  // no --title at all.
  int e = WriteAdsSite(out_dir, title ? *title : BoardNameFromDoorConfig(), failed);
  if (e == 0) return kCommandDone;
  // Wrapped as a program end so that the message has the same wording as the errors caught in
  // RunInDoorDir.
  Err(platform::RunTimeErrorReport({e, platform::EndKind::kRunTimeError, failed}));
  return kCommandFailed;
}

struct CommandLine {
  std::string dir;
  int wait_seconds = kDefaultWaitSeconds;
  std::vector<std::string> words;  // the command and its operands
  // Optional rather than empty strings, so that CheckShape can refuse an option that was given,
  // even with an empty value, to the wrong command.
  std::optional<std::string> poster, title;
  bool json = false, csv = false;
};

// Options may stand anywhere; "--" ends them.
std::optional<std::string> Parse(const std::vector<std::string>& args, CommandLine& cl) {
  // Returns the complaint, or nothing when all arguments were understood. When an option is
  // repeated, its last value counts.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      // Takes the next argument whatever it looks like and steps past it, so a value may begin
      // with a dash: "--title -x" sets the title to "-x".
      return args[++i];
    };
    if (a == "--") {
      cl.words.insert(cl.words.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (a == "-d" || a == "--poster" || a == "--title" || a == "--wait") {
      std::optional<std::string> v = value();
      if (!v) return a + " needs a value";
      if (a == "-d") cl.dir = *v;
      if (a == "--poster") cl.poster = *v;
      if (a == "--title") cl.title = *v;
      if (a == "--wait") {
        // Zero needs its own case because ParseWhole starts at 1; other spellings such as "00" are
        // refused.
        if (*v == "0") {
          cl.wait_seconds = 0;
        } else if (!ParseWhole(*v, 86400, cl.wait_seconds)) {
          return "--wait needs a number of seconds (0 to 86400)";
        }
      }
    } else if (a == "--json") {
      cl.json = true;
    } else if (a == "--csv") {
      cl.csv = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else {
      // A lone "-" ends up here too, since only longer arguments are taken as options.
      cl.words.push_back(a);
    }
  }
  return std::nullopt;
}

// The command itself, once the door directory and its rules are loaded.
int Dispatch(const CommandLine& cl) {
  // The words are indexed below without a check of their number; CheckShape has made sure that
  // each command has its operands.
  const std::vector<std::string>& w = cl.words;
  const std::string& cmd = w[0];
  auto category = [&](size_t at) -> std::optional<int> {
    int c = FindCategory(w[at]);
    if (c == 0) return std::nullopt;
    return c;
  };
  auto no_category = [&](size_t at) {
    Err("no category " + w[at] + " (the categories are 1 to " +
        std::to_string(Rules().CategoryCount) + ")");
    return kCommandUsage;
  };
  if (cmd == "list" || cmd == "export") {
    std::optional<int> one;
    if (w.size() == 2 && !(one = category(1))) return no_category(1);
    if (cmd == "list") return List(Categories(one));
    // json alone decides the format, because CheckShape lets export through with exactly one of
    // the two flags.
    return Export(Categories(one), cl.json);
  }
  if (cmd == "show" || cmd == "remove") {
    std::optional<int> c = category(1);
    if (!c) return no_category(1);
    int n = 0;
    // The upper bound also makes the number fit the 16 bits FetchAd and DeleteAd are given.
    if (!ParseWhole(w[2], kMaxAds, n)) return Usage("no ad number " + w[2]);
    return cmd == "show" ? Show(*c, n) : Remove(*c, n, cl.poster);
  }
  if (cmd == "expire") return MaintainAdsNow() ? kCommandDone : kCommandFailed;
  if (cmd == "import") return Import();
  // Only html is left at this point. A command added to kShapes but not handled above would land
  // here, where w[1] may not exist.
  return Html(w[1], cl.title);
}

// Whether the words and options make a command; the reason when not.
std::optional<std::string> CheckShape(const CommandLine& cl) {
  const std::vector<std::string>& w = cl.words;
  if (w.empty()) return "no command given";
  const std::string& cmd = w[0];
  struct Shape {
    const char* name;
    // The counts include the command itself: "show 2 15" is three words.
    size_t min_words, max_words;
  };
  static const Shape kShapes[] = {{"list", 1, 2},   {"show", 3, 3},   {"export", 1, 2},
                                  {"remove", 3, 3}, {"expire", 1, 1}, {"import", 1, 1},
                                  {"html", 2, 2}};
  const Shape* shape = std::find_if(std::begin(kShapes), std::end(kShapes),
                                    [&](const Shape& s) { return cmd == s.name; });
  if (shape == std::end(kShapes)) return "unknown command " + cmd;
  if (w.size() < shape->min_words || w.size() > shape->max_words) {
    return "wrong number of operands for " + cmd;
  }
  // Equal flags mean that neither or both were given, and both cases are refused.
  if (cmd == "export" && cl.json == cl.csv) return "export needs one of --json and --csv";
  if (cmd != "export" && (cl.json || cl.csv)) return "--json and --csv are for export";
  if (cmd != "remove" && cl.poster) return "--poster is for remove";
  if (cmd != "html" && cl.title) return "--title is for html";
  return std::nullopt;
}

// Prepares the door directory and runs the command; a program end on the way (a
// file error, a lock that stays taken, SIGTERM while waiting) becomes exit code 2.
int RunInDoorDir(CommandLine cl) {
  // An OUTDIR named from where the command was started stays that directory.
  std::string here;
  // Has to happen before the change of directory. Started in /srv/www with "-d /door html site",
  // the pages go to /srv/www/site and not to /door/site. Without -d the directory doesn't change,
  // so the name can stay relative.
  if (cl.words[0] == "html" && !cl.dir.empty() && cl.words[1][0] != '/' &&
      platform::GetCurrentDir(here) == 0) {
    cl.words[1] = here + "/" + cl.words[1];
  }
  if (!cl.dir.empty() && platform::SetCurrentDir(cl.dir) != 0) {
    Err("cannot enter the door directory " + cl.dir);
    return kCommandFailed;
  }
  // Zero seconds become a limit of 1 ms, never 0. The longest wait, 86400 s, is 86400000 ms and
  // fits an int.
  SetAdsLockWaitLimitMs(cl.wait_seconds * 1000 + (cl.wait_seconds == 0 ? 1 : 0));
  // The log names the sysop as the one who removed an ad.
  doorkit::Session().UserName = "SYSOP";
  try {
    // Inside the try because loading the rules can end the program too.
    LoadRules();
    return Dispatch(cl);
  } catch (const platform::ProgramEnd& end) {
    // The lock timeout and the signal are asked about before the kind, so their messages win
    // whatever kind the exception carries.
    if (AdsLockWaitTimedOut()) {
      Err("gave up after " + std::to_string(cl.wait_seconds) +
          " s: lock.rec is still held by another node or program");
    } else if (platform::TerminationRequested()) {
      Err("stopped by a signal; nothing is half written");
    } else if (end.kind == platform::EndKind::kRunTimeError) {
      Err(platform::RunTimeErrorReport(end));
    }
    // Any other end has told its reason already (rules.dat's content).
    return kCommandFailed;
  }
}

}  // namespace

int RunAdsCommand(const std::vector<std::string>& args, const char* version) {
  // Help and version count only as the sole argument, and need no door directory. Beside other
  // arguments they are reported as unknown options.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    // Flushed here so that a failed write shows in the exit code.
    return std::fflush(stdout) == 0 ? kCommandDone : kCommandFailed;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("zorvik-ads (ZORVIK) %s\n", version);
    return std::fflush(stdout) == 0 ? kCommandDone : kCommandFailed;
  }
  CommandLine cl;
  std::optional<std::string> bad = Parse(args, cl);
  if (!bad) bad = CheckShape(cl);
  if (bad) return Usage(*bad);
  platform::InstallSignalHandlers();
  int code = RunInDoorDir(cl);
  // Reached after failures as well, since RunInDoorDir turns a program end into a code instead of
  // letting it pass.
  platform::RunExitSteps();
  return code;
}

}  // namespace ads
