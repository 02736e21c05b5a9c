#include "platform/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/input_wait.h"
#include "platform/line_choice.h"
#include "platform/module_resets.h"
#include "platform/signals.h"
#include "platform/telnet_decoder.h"

namespace platform {
namespace {

using telnet::kIac;

// Raw bytes taken from a telnet or socket line in one read, before decoding.
constexpr int kRxBufferSize = 512;
// On a pty, Linux does not say how much of our output its other side has read: a close
// gives the host this long to take it.
constexpr int kPtyGraceMs = 500;
// How often a close looks again whether the other side has taken the output.
constexpr int kDrainStepMs = 10;

struct Line {
  LineKind kind = LineKind::kNone;
  int in_fd = -1;
  int out_fd = -1;
  bool socket = false;       // in_fd is a socket: recv/send with MSG_DONTWAIT
  bool own_out = false;      // out_fd is our own non-blocking reopening of the descriptor
  bool modem_lines = false;  // TIOCMGET works: CTS and DCD are real
  bool hung_up = false;
  bool restore_termios = false;
  struct termios saved {};
  TelnetDecoder telnet;
  // Encoded bytes the kernel did not take yet (the second half of a doubled 0xFF, or
  // an answer to the client's negotiation).
  std::string tx_pending;
};

struct LineState {
  Line lines[5];  // 1..4
} g;

// The telnet protocol is taken out of what comes in.
bool Decodes(const Line& l) { return l.kind == LineKind::kTelnet || l.kind == LineKind::kSocket; }
// A 0xFF going out is doubled: always on a telnet line, on a socket once its peer has
// shown that it speaks telnet.
bool EncodesIac(const Line& l) {
  return l.kind == LineKind::kTelnet || (l.kind == LineKind::kSocket && l.telnet.CommandSeen());
}

Line* Get(int port) {
  if (port < 1 || port > 4) return nullptr;
  Line& l = g.lines[port];
  return l.kind == LineKind::kNone ? nullptr : &l;
}

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void MakeRaw(struct termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8 | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

void MarkHungUp(Line& l) {
  if (l.hung_up) return;
  l.hung_up = true;
  // A hung-up descriptor is readable for ever; left in the input wait it would make
  // every idle wait return at once.
  SetWaitFd(kWaitLine, -1);
}

// The descriptor shares its open file (and so O_NONBLOCK) with the BBS, which must
// not find it changed; a terminal or pipe opened anew through /proc is our own and can
// be non-blocking, so a caller who stops reading never blocks a write past the send
// budget. -1 where that is not possible (sockets, no /proc).
int ReopenForWriting(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return -1;
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// An inherited descriptor: raw mode when it is a terminal, its settings kept to give
// back at close.
void TakeDescriptor(Line& l, int in_fd, int out_fd) {
  l.in_fd = in_fd;
  l.out_fd = out_fd;
  l.socket = IsSocket(in_fd);
  if (!IsSocket(out_fd)) {
    int own = ReopenForWriting(out_fd);
    if (own >= 0) {
      l.out_fd = own;
      l.own_out = true;
    }
  }
  if (isatty(in_fd) && tcgetattr(in_fd, &l.saved) == 0) {
    struct termios t = l.saved;
    MakeRaw(t);
    if (tcsetattr(in_fd, TCSANOW, &t) == 0) l.restore_termios = true;
  }
}

bool OpenDevice(Line& l, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios t;
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
    ::close(fd);
    return false;
  }
  MakeRaw(t);
  // The driver watches DCD itself (CLOCAL keeps the kernel from hanging the line up
  // under us); CTS is obeyed by the kernel byte by byte as well as by the driver's
  // wait; HUPCL off keeps DTR raised when the port is closed, so the caller stays
  // connected for the BBS.
  t.c_cflag |= CLOCAL | CRTSCTS;
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  // VMIN stays 1: with O_NONBLOCK an empty read then fails with EAGAIN, where VMIN 0
  // would read as end of file while the caller merely pauses.
  tcsetattr(fd, TCSANOW, &t);
  l.in_fd = l.out_fd = fd;
  int lines = 0;
  l.modem_lines = ioctl(fd, TIOCMGET, &lines) == 0;
  return true;
}

bool DescriptorOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// The same file however it was opened or named: the same device for a terminal (a
// pty opened twice, or by another node of the same device), else the same inode.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) || S_ISCHR(b.st_mode)) {
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `st` is the file of the door's standard input or output.
bool IsStandardIo(const struct stat& st) {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat own;
    if (fstat(fd, &own) == 0 && SameFile(st, own)) return true;
  }
  return false;
}

// ---- raw descriptor i/o ----------------------------------------------------------

// Writes without waiting; returns bytes taken, 0 when full, -1 when hung up.
int RawWrite(Line& l, const uint8_t* data, size_t n) {
  if (n == 0) return 0;
  ssize_t w;
  if (l.socket) {
    w = ::send(l.out_fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  } else if (l.own_out || l.kind == LineKind::kDevice) {
    w = ::write(l.out_fd, data, n);  // non-blocking
  } else {
    // The descriptor may be shared with the BBS, so it is not switched to
    // non-blocking; a terminal or pipe that polls writable takes this much at once.
    struct pollfd p = {l.out_fd, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      MarkHungUp(l);
      return -1;
    }
    if (n > 256) n = 256;
    w = ::write(l.out_fd, data, n);
  }
  if (w >= 0) return static_cast<int>(w);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  MarkHungUp(l);
  return -1;
}

bool FlushPending(Line& l) {
  // The decoder's answers join the queue while it is short; past that the client is
  // not reading and gets no more of them.
  if (!l.telnet.replies.empty()) {
    if (l.tx_pending.size() <= TelnetDecoder::kMaxReplies) l.tx_pending += l.telnet.replies;
    l.telnet.replies.clear();
  }
  std::string& p = l.tx_pending;
  while (!p.empty()) {
    int w = RawWrite(l, reinterpret_cast<const uint8_t*>(p.data()), p.size());
    if (w <= 0) return false;
    p.erase(0, static_cast<size_t>(w));
  }
  return true;
}

// poll() of the line's input without waiting.
short InputEvents(Line& l) {
  struct pollfd p = {l.in_fd, static_cast<short>(POLLIN | (l.socket ? POLLRDHUP : 0)), 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  return p.revents;
}

// True when the line's other side has hung up and nothing it sent is left unread.
bool PeerGone(Line& l) {
  short ev = InputEvents(l);
  if (!(ev & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))) return false;
  // A closed peer may also read as readable; it is gone once nothing but the end is
  // left to read.
  int unread = 0;
  return ioctl(l.in_fd, FIONREAD, &unread) != 0 || unread == 0;
}

// Errors of a device that is no longer there (an unplugged USB adapter).
bool Vanished(int err) { return err == EIO || err == ENODEV || err == ENXIO || err == EBADF; }

// A device read nothing. That is no hang-up by itself: a modem's carrier is its DCD
// line; a device without modem lines (a pty named by its path) has gone when poll
// reports the hang-up of its other side.
bool DeviceGone(Line& l) { return !l.modem_lines && PeerGone(l); }

void WaitFd(int fd, short events, int max_ms) {
  if (max_ms < 1) max_ms = 1;
  struct pollfd p = {fd, events, 0};
  if (FakeClockActive()) {
    if (fd < 0 || poll(&p, 1, 0) <= 0) SleepMs(max_ms);
    return;
  }
  if (fd < 0) {
    SleepMs(max_ms);
    return;
  }
  poll(&p, 1, max_ms);
}

// A pty's slave side (Unix98 ptys have majors 136-143).
bool IsPtySlave(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

// Bytes written to the line that its other side has not taken yet; -1 where the kernel
// does not tell (a pty).
int UntakenOutput(const Line& l) {
  struct stat st;
  if (fstat(l.out_fd, &st) != 0) return 0;
  int n = 0;
  if (S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && !IsPtySlave(st))) {
    // A socket's send queue (SIOCOUTQ is TIOCOUTQ), a serial device's output queue.
    if (ioctl(l.out_fd, TIOCOUTQ, &n) != 0) return 0;
    return n;
  }
  if (S_ISFIFO(st.st_mode)) return ioctl(l.out_fd, FIONREAD, &n) == 0 ? n : 0;
  return S_ISCHR(st.st_mode) ? -1 : 0;
}

// Waits, at most kDrainMs, until the other side has taken what was written: first our
// own queue (a doubled 0xFF's half, telnet answers), then the kernel's. A line that
// hangs up meanwhile ends the wait.
void Drain(Line& l) {
  if (l.hung_up) return;
  const int64_t start = MonotonicMs();
  auto left = [&] { return kDrainMs - static_cast<int>(MonotonicMs() - start); };
  while (!l.tx_pending.empty() && !l.hung_up && left() > 0) {
    if (!FlushPending(l)) WaitFd(l.out_fd, POLLOUT, std::min(kDrainStepMs, left()));
  }
  int grace = kPtyGraceMs;
  while (!l.hung_up && left() > 0) {
    int untaken = UntakenOutput(l);
    if (untaken == 0) return;
    if (untaken < 0 && (grace -= kDrainStepMs) < 0) return;
    if (PeerGone(l)) return;
    SleepMs(kDrainStepMs);
  }
}

}  // namespace

bool StandardErrorIsCallersLine(bool caller_on_standard_io) {
  struct stat err;
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  if (caller_on_standard_io && IsStandardIo(err)) return true;
  for (int port = 1; port <= 4; ++port) {
    const Line& l = g.lines[port];
    if (l.kind == LineKind::kNone) continue;
    for (int fd : {l.in_fd, l.out_fd}) {
      struct stat st;
      if (fstat(fd, &st) == 0 && SameFile(st, err)) return true;
    }
  }
  return false;
}

std::string LineNameText(int port) {
  if (auto v = LineFromEnvironment(port)) return *v;
  if (auto named = DropFileLine(port)) return *named;
  return "/dev/ttyS" + std::to_string(port - 1);
}

LineName ParseLineName(const std::string& text) {
  LineName named;
  auto number = [](const std::string& digits, int& out) {
    if (digits.empty() || digits.size() > 9) return false;
    int v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  };
  if (text == "stdio") {
    named.kind = LineKind::kStdio;
  } else if (text.rfind("fd:", 0) == 0) {
    if (number(text.substr(3), named.fd)) named.kind = LineKind::kDescriptor;
  } else if (text.rfind("telnet:", 0) == 0) {
    if (number(text.substr(7), named.fd)) named.kind = LineKind::kTelnet;
  } else if (text.rfind("socket:", 0) == 0) {
    if (number(text.substr(7), named.fd)) named.kind = LineKind::kSocket;
  } else if (!text.empty()) {
    named.kind = LineKind::kDevice;
    named.path = text;
  }
  return named;
}

bool DescriptorIsStandardIo(int fd) {
  if (fd >= 0 && fd <= 2) return true;
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && IsStandardIo(st);
}

bool AnyLineUsesStdio() {
  for (int n = 1; n <= 4; ++n) {
    auto v = LineFromEnvironment(n);
    if (!v) continue;
    LineName named = ParseLineName(*v);
    // The caller's bytes must never be read as the sysop's keys, whatever name the
    // connection is given.
    if (named.kind == LineKind::kStdio) return true;
    if ((named.kind == LineKind::kDescriptor || named.kind == LineKind::kTelnet ||
         named.kind == LineKind::kSocket) &&
        DescriptorIsStandardIo(named.fd)) {
      return true;
    }
    struct stat st;
    if (named.kind == LineKind::kDevice && stat(named.path.c_str(), &st) == 0 && IsStandardIo(st)) {
      return true;
    }
  }
  return false;
}

bool LineOpen(int port, const std::string& name) {
  if (port < 1 || port > 4 || g.lines[port].kind != LineKind::kNone) return false;
  LineName named = ChooseLine(port, name);
  Line l;
  switch (named.kind) {
    case LineKind::kNone:
      return false;
    case LineKind::kDevice:
      if (!OpenDevice(l, named.path)) return false;
      break;
    case LineKind::kStdio:
      if (!DescriptorOpen(STDIN_FILENO) || !DescriptorOpen(STDOUT_FILENO)) return false;
      TakeDescriptor(l, STDIN_FILENO, STDOUT_FILENO);
      break;
    case LineKind::kDescriptor:
    case LineKind::kTelnet:
    case LineKind::kSocket:
      if (!DescriptorOpen(named.fd)) return false;
      TakeDescriptor(l, named.fd, named.fd);
      break;
  }
  l.kind = named.kind;
  Line& slot = g.lines[port];
  slot = l;
  if (slot.kind == LineKind::kTelnet) {
    slot.telnet.Start();
    FlushPending(slot);
  }
  slot.telnet.passive = slot.kind == LineKind::kSocket;
  LineRaiseModemLines(port);
  SetWaitFd(kWaitLine, slot.in_fd);
  return true;
}

void LineClose(int port) {
  Line* l = Get(port);
  if (!l) return;
  Drain(*l);
  if (l->kind == LineKind::kDevice) {
    // RTS off; DTR is never lowered by this program.
    int rts = TIOCM_RTS;
    ioctl(l->in_fd, TIOCMBIC, &rts);
    ::close(l->in_fd);
  } else {
    if (l->restore_termios) tcsetattr(l->in_fd, TCSANOW, &l->saved);
    if (l->own_out) ::close(l->out_fd);
  }
  SetWaitFd(kWaitLine, -1);
  *l = Line();
  ReleaseChosenLine(port);
}

bool LineIsOpen(int port) { return Get(port) != nullptr; }

LineKind LineKindOf(int port) {
  Line* l = Get(port);
  return l ? l->kind : LineKind::kNone;
}

void LineSetSpeed(int port, int32_t bps) {
  Line* l = Get(port);
  if (!l || l->kind != LineKind::kDevice || bps <= 0) return;
  static const struct {
    int32_t bps;
    speed_t code;
  } kSpeeds[] = {{115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200},
                 {9600, B9600},     {4800, B4800},   {2400, B2400},   {1800, B1800},
                 {1200, B1200},     {600, B600},     {300, B300},     {150, B150},
                 {110, B110},       {75, B75},       {50, B50}};
  // B0 would drop DTR: the slowest speed is 50.
  speed_t code = B50;
  for (const auto& s : kSpeeds) {
    if (s.bps <= bps) {
      code = s.code;
      break;
    }
  }
  struct termios t;
  if (tcgetattr(l->in_fd, &t) != 0) return;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  tcsetattr(l->in_fd, TCSANOW, &t);
}

void LineSetFormat(int port, int data_bits, int parity, int stop_bits) {
  Line* l = Get(port);
  if (!l || l->kind != LineKind::kDevice) return;
  struct termios t;
  if (tcgetattr(l->in_fd, &t) != 0) return;
  static const tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= kSize[data_bits - 5];
  if (parity != 0) t.c_cflag |= PARENB;
  if (parity == 2) t.c_cflag |= PARODD;
  if (stop_bits == 2) t.c_cflag |= CSTOPB;
  tcsetattr(l->in_fd, TCSANOW, &t);
}

void LineRaiseModemLines(int port) {
  Line* l = Get(port);
  if (!l || !l->modem_lines) return;
  int bits = TIOCM_DTR | TIOCM_RTS;
  ioctl(l->in_fd, TIOCMBIS, &bits);
}

int LineRead(int port, uint8_t* buf, int max) {
  Line* l = Get(port);
  if (!l || l->hung_up || max <= 0) return 0;
  // A stream of nothing but negotiation is read a few buffers at a time, so a hostile
  // client cannot keep the door in here.
  // The decoder writes into `buf` from a buffer of its own: a passive one can give one
  // byte more than it takes (a 0xFF held back from the last read).
  uint8_t raw[kRxBufferSize];
  const bool decodes = Decodes(*l);
  uint8_t* into = decodes ? raw : buf;
  int room = decodes ? std::min(max - 1, kRxBufferSize) : max;
  if (room <= 0) return 0;
  for (int round = 0; round < 8; ++round) {
    ssize_t n;
    if (l->socket) {
      n = ::recv(l->in_fd, into, static_cast<size_t>(room), MSG_DONTWAIT);
    } else if (l->kind == LineKind::kDevice) {
      n = ::read(l->in_fd, into, static_cast<size_t>(room));  // opened non-blocking
    } else {
      short ev = InputEvents(*l);
      if (ev == 0) return 0;
      if (ev & POLLNVAL) {
        MarkHungUp(*l);
        return 0;
      }
      n = ::read(l->in_fd, into, static_cast<size_t>(room));
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n == 0 && l->kind == LineKind::kDevice && !DeviceGone(*l)) return 0;
    if (n <= 0) {
      // End of file, or EIO from a terminal whose other side has gone.
      MarkHungUp(*l);
      return 0;
    }
    int got = static_cast<int>(n);
    if (decodes) {
      got = l->telnet.Feed(raw, got, buf);
      FlushPending(*l);
      if (got == 0) continue;  // only negotiation: look for more
    }
    return got;
  }
  return 0;
}

int LineWrite(int port, const uint8_t* data, int n) {
  Line* l = Get(port);
  if (!l) return 0;
  if (l->hung_up) return -1;
  if (n <= 0) return 0;
  if (Decodes(*l) && !FlushPending(*l)) return l->hung_up ? -1 : 0;
  if (!EncodesIac(*l)) return RawWrite(*l, data, static_cast<size_t>(n));
  // Doubling 0xFF may grow the text; a doubled byte whose second half the kernel did
  // not take waits in tx_pending, so a byte is either sent whole or not at all.
  uint8_t enc[512];
  size_t len = 0;
  int take = n > 255 ? 255 : n;
  for (int i = 0; i < take; ++i) {
    enc[len++] = data[i];
    if (data[i] == kIac) enc[len++] = kIac;
  }
  int w = RawWrite(*l, enc, len);
  if (w <= 0) return w;
  size_t sent = static_cast<size_t>(w) < len ? static_cast<size_t>(w) : len;
  int taken = 0;
  size_t pos = 0;
  while (pos < sent) {
    size_t width = enc[pos] == kIac ? 2 : 1;
    if (pos + width > sent) {
      l->tx_pending.push_back(static_cast<char>(kIac));
    }
    pos += width;
    ++taken;
  }
  return taken;
}

void LineWaitWritable(int port, int max_ms) {
  Line* l = Get(port);
  WaitFd(l && !l->hung_up ? l->out_fd : -1, POLLOUT, max_ms);
}

void LineWaitReadable(int port, int max_ms) {
  Line* l = Get(port);
  WaitFd(l && !l->hung_up ? l->in_fd : -1, POLLIN, max_ms);
}

bool LineClearToSend(int port) {
  Line* l = Get(port);
  if (!l || !l->modem_lines) return true;
  int bits = 0;
  if (ioctl(l->in_fd, TIOCMGET, &bits) != 0) return true;
  return (bits & TIOCM_CTS) != 0;
}

bool LineCarrier(int port) {
  Line* l = Get(port);
  if (!l) return false;
  if (!l->hung_up && HostHangupSeen()) MarkHungUp(*l);
  if (l->hung_up) return false;
  if (l->kind == LineKind::kDevice && l->modem_lines) {
    int bits = 0;
    if (ioctl(l->in_fd, TIOCMGET, &bits) != 0) {
      if (!Vanished(errno)) return true;
      MarkHungUp(*l);
      return false;
    }
    return (bits & TIOCM_CD) != 0;
  }
  // Bytes the caller sent before hanging up are still read first; the hang-up counts
  // once nothing is left.
  if (PeerGone(*l)) {
    MarkHungUp(*l);
    return false;
  }
  if (l->out_fd != l->in_fd) {
    struct pollfd p = {l->out_fd, 0, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      MarkHungUp(*l);
      return false;
    }
  }
  return true;
}

void LineRestoreTerminalsForSignal() {
  // Only tcsetattr here: it is safe in a signal handler, and the line may be the
  // BBS's own terminal, which must not stay raw after a crash.
  for (int port = 1; port <= 4; ++port) {
    const Line& l = g.lines[port];
    if (l.kind != LineKind::kNone && l.restore_termios) tcsetattr(l.in_fd, TCSANOW, &l.saved);
  }
}

void LineResetForTest() {
  for (int p = 1; p <= 4; ++p) LineClose(p);
}

}  // namespace platform
