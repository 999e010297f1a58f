// A window's socket as another process sees it: raw records written to it, the
// credential check against a process of another user, the files in the runtime
// folder, and finding windows by class.
#include "platform/messages/WindowChannel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages/ThreadMessageQueue.h"
#include "platform/messages/Window.h"
#include "platform/messages/WindowClassIndex.h"
#include "platform/messages/WindowWire.h"
#include "tests/platform/ForkedChild.h"
#include "tests/platform/messages/WindowTestSupport.h"

namespace {

using namespace window_test;
using namespace platform;

// RecordingWindow allows kAllowed as a value message and never allows kNotAllowed, so a send of
// kNotAllowed is answered as refused and never reaches the handler.
constexpr uint32_t kAllowed = kMessageUser + 10;
constexpr uint32_t kNotAllowed = kMessageUser + 11;

using WindowSocketTest = RuntimeFolderTest;

// Builds one wire record from the header's raw bytes followed by the payload. On a SOCK_SEQPACKET
// connection it is read as one message, so a substring of it (as in "half a header") arrives as a
// short record.
std::string Record(const FrameHeader& header, const std::string& payload = "") {
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  return bytes + payload;
}

// A header for a value message, where wParam and lParam travel in the header itself. payloadSize
// keeps its default, so a frame of this kind with bytes after it is malformed. sequence is carried
// in the frame alongside the message.
FrameHeader ValueFrame(FrameKind kind, uint32_t message, int64_t wParam, int64_t lParam, uint32_t sequence = 1) {
  FrameHeader header;
  header.kind = static_cast<uint32_t>(kind);
  header.message = message;
  header.wParam = wParam;
  header.lParam = lParam;
  header.sequence = sequence;
  return header;
}

// A header for copy data. payloadSize must equal the number of bytes that follow the header, and
// it is narrowed to 32 bits. senderWindow is only a claim, which the receiver checks against the
// process that connected.
FrameHeader CopyDataFrame(FrameKind kind, uint64_t tag, size_t size, WindowHandle sender, uint32_t sequence = 1) {
  FrameHeader header;
  header.kind = static_cast<uint32_t>(kind);
  header.message = kMessageCopyData;
  header.copyDataTag = tag;
  header.payloadSize = static_cast<uint32_t>(size);
  header.senderWindow = sender;
  header.sequence = sequence;
  return header;
}

// SOCK_SEQPACKET keeps record boundaries, so each send is one record and a recv of sizeof
// FrameHeader reads exactly one reply. Returns -1 if connect fails; a path longer than sun_path is
// cut, and strncpy leaves the last byte zero.
int ConnectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// kHandled and kRefused come from the reply's message field. kClosed means recv did not yield a
// whole header, as when the window drops the connection. kNoAnswer means nothing became readable
// within 300 ms, which is what a post gets.
enum class Outcome { kHandled, kRefused, kClosed, kNoAnswer };

// What came back for a record: a reply, the connection closing, or nothing in 300 ms.
Outcome Await(int fd, intptr_t* result) {
  pollfd ready{fd, POLLIN, 0};
  // Both a timeout (0) and a poll error (-1) count as no answer.
  if (poll(&ready, 1, 300) != 1) return Outcome::kNoAnswer;
  FrameHeader reply;
  const ssize_t n = recv(fd, &reply, sizeof reply, 0);
  // A dropped connection reads 0 bytes, and anything other than a full header is treated the same
  // way.
  if (n != static_cast<ssize_t>(sizeof reply)) return Outcome::kClosed;
  EXPECT_EQ(reply.kind, static_cast<uint32_t>(FrameKind::kReply));
  *result = static_cast<intptr_t>(reply.result);
  // The caller should only trust *result for kHandled.
  return reply.message == kReplyHandled ? Outcome::kHandled : Outcome::kRefused;
}

// The window under test: allows kAllowed as a value, records what reaches it.
struct RecordingWindow {
  // Tests read this count before and after each record, to prove that a refused or malformed
  // record never reached the handler.
  std::atomic<int> calls{0};
  Message last;
  std::string bytes;
  uint64_t tag = 0;
  // The count goes up last: a test that waits on it then reads the fields written before it.
  WindowThread thread{[this](const Message& m) -> intptr_t {
    last = m;
    // A value message answers wParam + lParam, so a send of 40 and 2 answers 42.
    intptr_t result = static_cast<intptr_t>(m.wParam + m.lParam);
    if (m.message == kMessageCopyData) {
      // For copy data, lParam points at a CopyData that is only valid during this call, so its
      // bytes are copied out. The answer is the byte count, for example 5 for "hello".
      const auto* data = reinterpret_cast<const CopyData*>(m.lParam);
      bytes.assign(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size());
      tag = data->dwData;
      result = static_cast<intptr_t>(data->bytes.size());
    }
    ++calls;
    return result;
  }};
  RecordingWindow() {
    const WindowHandle w = thread.window();
    // The allow-list is changed on the window's own thread through Call. Without this step,
    // kAllowed would be refused just like kNotAllowed.
    thread.Call([w] { return AllowValueMessage(w, kAllowed); });
  }
};

TEST_F(WindowSocketTest, RecordsFromAPeerAreCheckedBeforeTheyReachTheWindow) {
  RecordingWindow window;
  const WindowHandle self = window.thread.window();
  // A second window of this process, created on the window's thread with a handler that ignores
  // everything. Copy data records name it as their sender.
  const WindowHandle helper = window.thread.Call([] { return CreateWindow("", [](const Message&) -> intptr_t { return 0; }); });
  ASSERT_GT(helper, 0);
  // Puts getpid()+1 above kWindowSlotBits with slot 1, so the handle's process part is not the
  // connecting process.
  const WindowHandle foreign = ((getpid() + 1) << kWindowSlotBits) | 1;  // names another process
  const std::string hello = "hello";
  // Exactly kMaxCopyDataBytes long. One more byte turns a handled record into a closed connection.
  const std::string largest(kMaxCopyDataBytes, 'x');

  struct Case {
    const char* name;
    std::string record;
    Outcome outcome;
    intptr_t result;
  };
  FrameHeader badMagic = ValueFrame(FrameKind::kSend, kAllowed, 1, 2);
  // Only the magic differs from a valid allowed send.
  badMagic.magic = 0x12345678;
  FrameHeader bytesOnValue = ValueFrame(FrameKind::kSend, kAllowed, 1, 2);
  // A value message that claims 3 payload bytes.
  bytesOnValue.payloadSize = 3;
  // Declares 10 payload bytes, while its case sends only the 5 of "hello".
  FrameHeader sizeMismatch = CopyDataFrame(FrameKind::kSend, 1, 10, helper);
  // Each case gives the expected outcome and, for handled ones, the answer: 40+2=42 for the value,
  // and the copied byte count (5 or kMaxCopyDataBytes) for copy data.
  const std::vector<Case> cases = {
      {"allowed value", Record(ValueFrame(FrameKind::kSend, kAllowed, 40, 2)), Outcome::kHandled, 42},
      {"number not allowed as a value", Record(ValueFrame(FrameKind::kSend, kNotAllowed, 1, 2)), Outcome::kRefused, 0},
      {"copy data naming our window", Record(CopyDataFrame(FrameKind::kSend, 9024, 5, helper), hello),
       Outcome::kHandled, 5},
      {"copy data naming another process's window", Record(CopyDataFrame(FrameKind::kSend, 7, 5, foreign), hello),
       Outcome::kHandled, 5},
      {"copy data at the size cap", Record(CopyDataFrame(FrameKind::kSend, 1, largest.size(), helper), largest),
       Outcome::kHandled, static_cast<intptr_t>(kMaxCopyDataBytes)},
      {"copy data over the size cap",
       Record(CopyDataFrame(FrameKind::kSend, 1, largest.size() + 1, helper), largest + "x"), Outcome::kClosed, 0},
      {"posted copy data", Record(CopyDataFrame(FrameKind::kPost, 1, 5, helper), hello), Outcome::kNoAnswer, 0},
      {"bad magic", Record(badMagic), Outcome::kClosed, 0},
      {"bytes on a value message", Record(bytesOnValue, "abc"), Outcome::kClosed, 0},
      {"size field disagrees with the record", Record(sizeMismatch, hello), Outcome::kClosed, 0},
      {"a reply sent to a window", Record(ValueFrame(FrameKind::kReply, 0, 0, 0)), Outcome::kClosed, 0},
      {"half a header", Record(ValueFrame(FrameKind::kSend, kAllowed, 1, 2)).substr(0, 20), Outcome::kClosed, 0},
  };
  // The window's socket lives in this test's runtime folder, under a name derived from its handle.
  const std::string path = RuntimeDir() + "/" + WindowSocketName(self);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses a fresh connection, because a malformed record closes the connection it came
    // on.
    const int fd = ConnectTo(path);
    ASSERT_GE(fd, 0);
    const int callsBefore = window.calls;
    // MSG_NOSIGNAL makes a write to a connection the window has already closed fail instead of
    // raising SIGPIPE. The whole record must go out in one send.
    ASSERT_EQ(send(fd, c.record.data(), c.record.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.record.size()));
    intptr_t result = -1;
    EXPECT_EQ(Await(fd, &result), c.outcome);
    if (c.outcome == Outcome::kHandled) {
      EXPECT_EQ(result, c.result);
    }
    // A handled case must raise the count by exactly one; every other case must leave it unchanged
    // once Await's wait is over.
    EXPECT_EQ(window.calls - callsBefore, c.outcome == Outcome::kHandled ? 1 : 0);
    close(fd);
  }
}

TEST_F(WindowSocketTest, TheHandlerLearnsTheSenderFromTheKernel) {
  RecordingWindow window;
  const WindowHandle helper = window.thread.Call([] { return CreateWindow("", [](const Message&) -> intptr_t { return 0; }); });
  const WindowHandle foreign = ((getpid() + 1) << kWindowSlotBits) | 1;
  const int fd = ConnectTo(RuntimeDir() + "/" + WindowSocketName(window.thread.window()));
  ASSERT_GE(fd, 0);
  intptr_t result = 0;

  const std::string text = "job";
  // Sequence 1 here and 2 for the next record, both on the same connection.
  const std::string named = Record(CopyDataFrame(FrameKind::kSend, 9025, 3, helper, 1), text);
  ASSERT_GT(send(fd, named.data(), named.size(), 0), 0);
  ASSERT_EQ(Await(fd, &result), Outcome::kHandled);
  // The pid comes from the connection, not from the record. helper is accepted as the sender
  // because it belongs to that pid.
  EXPECT_EQ(window.last.sender.pid, getpid());
  EXPECT_EQ(window.last.sender.window, helper);
  // wParam carries the same sender window as sender.window.
  EXPECT_EQ(window.last.wParam, helper);
  EXPECT_EQ(window.bytes, text);
  EXPECT_EQ(window.tag, 9025u);

  // A window of a process other than the one that sent the record is not believed.
  const std::string lying = Record(CopyDataFrame(FrameKind::kSend, 1, 3, foreign, 2), text);
  ASSERT_GT(send(fd, lying.data(), lying.size(), 0), 0);
  ASSERT_EQ(Await(fd, &result), Outcome::kHandled);
  EXPECT_EQ(window.last.sender.pid, getpid());
  // The claimed foreign window is dropped to 0 in both sender.window and wParam, while the pid is
  // still the real one.
  EXPECT_EQ(window.last.sender.window, 0);
  EXPECT_EQ(window.last.wParam, 0);

  // A post arrives through the loop, with its values and sender.
  const std::string post = Record(ValueFrame(FrameKind::kPost, kAllowed, 5, 6));
  // A post gets no reply, so the test waits for the call count to rise instead of calling Await.
  const int before = window.calls;
  ASSERT_GT(send(fd, post.data(), post.size(), 0), 0);
  ASSERT_TRUE(Eventually([&] { return window.calls == before + 1; }));
  EXPECT_EQ(window.last.wParam, 5);
  EXPECT_EQ(window.last.lParam, 6);
  EXPECT_EQ(window.last.sender.pid, getpid());
  close(fd);
}

TEST_F(WindowSocketTest, PostsPilingUpWhileTheThreadWaitsInASendAreCapped) {
  // A second allowed number, sent rather than posted after the posts. Its reply shows that the
  // window has read every record before it on the connection.
  constexpr uint32_t kProbe = kMessageUser + 12;
  // Number of posts beyond kMaxPostedMessages; these are expected to be refused.
  constexpr int kOver = 3;
  std::atomic<bool> busyEntered{false}, releaseBusy{false};
  // busy's handler blocks until releaseBusy is set, waiting at most 20 s. Meanwhile the window
  // thread is held inside its SendMessage.
  WindowThread busy([&](const Message&) -> intptr_t {
    busyEntered = true;
    Eventually([&] { return releaseBusy.load(); }, 20000);
    return 1;
  });
  std::vector<int64_t> posted;
  std::atomic<size_t> postedCount{0};  // goes up after the vector: read the vector up to it
  // Records the wParam of each posted kAllowed message, in the order the handler runs them.
  WindowThread window([&](const Message& m) -> intptr_t {
    if (m.message == kAllowed) {
      posted.push_back(m.wParam);
      ++postedCount;
    }
    return 1;
  });
  const WindowHandle w = window.window();
  // Call returns 1 only if both numbers were allowed.
  ASSERT_EQ(window.Call([w] { return AllowValueMessage(w, kAllowed) && AllowValueMessage(w, kProbe); }), 1);

  // The window's thread waits in a send: it reads its socket but handles no posts.
  std::jthread waiter([&] { window.Call([&] { return SendMessage(busy.window(), kAllowed, 0, 0); }); });
  ASSERT_TRUE(Eventually([&] { return busyEntered.load(); }));

  const int fd = ConnectTo(RuntimeDir() + "/" + WindowSocketName(w));
  ASSERT_GE(fd, 0);
  // Sends kMaxPostedMessages + kOver posts with wParam 0, 1, 2 and so on.
  for (int i = 0; i < static_cast<int>(kMaxPostedMessages) + kOver; ++i) {
    const std::string post = Record(ValueFrame(FrameKind::kPost, kAllowed, i, 0));
    ASSERT_EQ(send(fd, post.data(), post.size(), MSG_NOSIGNAL), static_cast<ssize_t>(post.size()));
  }
  // Sends are handled while the thread waits: the answer comes after every post before it was read.
  const std::string probe = Record(ValueFrame(FrameKind::kSend, kProbe, 0, 0));
  ASSERT_EQ(send(fd, probe.data(), probe.size(), MSG_NOSIGNAL), static_cast<ssize_t>(probe.size()));
  pollfd answered{fd, POLLIN, 0};
  // The probe's reply, within 10 s, means every post before it has been read and either queued or
  // refused.
  ASSERT_EQ(poll(&answered, 1, 10000), 1);
  EXPECT_FALSE(PostMessage(w, kAllowed, -1, 0)) << "a full queue refuses posts of this process too";

  // Releasing busy lets the send return. After that, waiter joins and the window thread's loop
  // handles the queued posts.
  releaseBusy = true;
  waiter.join();
  ASSERT_TRUE(Eventually([&] { return postedCount == kMaxPostedMessages; }));
  const intptr_t refused =
      window.Call([] { return static_cast<intptr_t>(ThreadMessageQueue::IfExists()->RefusedPosts()); });
  // The refused count is the kOver posts from the socket plus the local PostMessage of -1, for
  // example 3 + 1 = 4.
  EXPECT_EQ(refused, kOver + 1);
  ASSERT_EQ(posted.size(), kMaxPostedMessages);
  // The posts that were kept are the first kMaxPostedMessages, so wParam i must sit at index i.
  for (size_t i = 0; i < posted.size(); ++i) {
    ASSERT_EQ(posted[i], static_cast<int64_t>(i)) << "the first ones are kept, in order";
  }
  EXPECT_TRUE(PostMessage(w, kAllowed, -2, 0)) << "room again once handled";
  close(fd);
}

TEST_F(WindowSocketTest, DescriptorsSentAlongAreClosedNotKept) {
  RecordingWindow window;
  const int fd = ConnectTo(RuntimeDir() + "/" + WindowSocketName(window.thread.window()));
  ASSERT_GE(fd, 0);
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  // A valid allowed send, with one descriptor attached as SCM_RIGHTS.
  FrameHeader header = ValueFrame(FrameKind::kSend, kAllowed, 1, 1);
  iovec part{&header, sizeof header};
  // Room for one cmsghdr holding one int, aligned as CMSG_FIRSTHDR requires.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &part;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &pipeFds[1], sizeof(int));
  ASSERT_GT(sendmsg(fd, &msg, 0), 0);
  // After this close, the only write end left is the copy passed in the message, if the window
  // kept it.
  close(pipeFds[1]);
  intptr_t result = 0;
  // The record is still handled normally despite the attached descriptor.
  EXPECT_EQ(Await(fd, &result), Outcome::kHandled);
  // With every write end closed, the read end reports the hang-up.
  pollfd hangup{pipeFds[0], POLLIN, 0};
  EXPECT_EQ(poll(&hangup, 1, 2000), 1);
  EXPECT_TRUE(hangup.revents & POLLHUP) << "the window kept the descriptor";
  close(pipeFds[0]);
  close(fd);
}

TEST_F(WindowSocketTest, AProcessOfAnotherUserIsRefusedByTheCredentialCheck) {
  if (geteuid() != 0) GTEST_SKIP() << "running a process as another user (nobody) needs root";
  RecordingWindow window;
  const std::string path = RuntimeDir() + "/" + WindowSocketName(window.thread.window());
  // Open the way past the folder (0700) and the socket file (0600): a descriptor of
  // the socket reached through /proc/self/fd, and a file mode that lets anyone
  // connect. What is left to refuse is the check in the code.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  // An O_PATH descriptor, inherited by each forked child, through which /proc/self/fd reaches the
  // socket.
  const int socketFile = open(path.c_str(), O_PATH);
  ASSERT_GE(socketFile, 0);
  sockaddr_un viaProc{};
  viaProc.sun_family = AF_UNIX;
  std::snprintf(viaProc.sun_path, sizeof viaProc.sun_path, "/proc/self/fd/%d", socketFile);
  const std::string record = Record(ValueFrame(FrameKind::kSend, kAllowed, 20, 22));
  // The nobody user and group used for the dropped child.
  constexpr uid_t kNobody = 65534;

  // Exit codes of the child. 10–12 mark failures of the child's own setup, so they cannot be
  // mistaken for a refusal.
  enum { kAnswered = 0, kRefused = 1, kCannotDrop = 10, kCannotConnect = 11, kSilent = 12 };
  struct Case {
    const char* name;
    bool connectAsParent;  // the parent connects and hands the socket over
    bool becomeNobody;
    int expected;
  };
  const Case cases[] = {
      {"same user (the way in works)", false, false, kAnswered},
      {"another user connects", false, true, kRefused},
      {"a connected socket handed to another user", true, true, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int callsBefore = window.calls;
    // In the handed-over case the parent connects before the fork and the child inherits that
    // socket. Otherwise this is -1 and the child connects by itself.
    const int handed = c.connectAsParent ? ConnectTo(path) : -1;
    // The child makes system calls only: the parent has other threads.
    testing_support::ForkedChild child([&]() -> int {
      // Keep only the way in: a copy of the window's end of the connection (the
      // window thread may have accepted it before the fork) would hide its closing.
      const unsigned keep = static_cast<unsigned>(handed >= 0 ? handed : socketFile);
      // These two calls close every descriptor from 3 upward except keep.
      close_range(3, keep - 1, 0);
      close_range(keep + 1, ~0U, 0);
      // setgroups and setgid must come before setuid, because once root is dropped they would
      // fail.
      if (c.becomeNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
        return kCannotDrop;
      }
      int fd = handed;
      if (fd < 0) {
        fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&viaProc), sizeof viaProc) != 0) return kCannotConnect;
      }
      // A send that fails counts as refused.
      if (send(fd, record.data(), record.size(), MSG_NOSIGNAL) < 0) return kRefused;
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 5000) != 1) return kSilent;
      FrameHeader reply;
      // Answered only if a whole reply arrives with result 42, which is 20+22.
      const bool answered = recv(fd, &reply, sizeof reply, 0) == static_cast<ssize_t>(sizeof reply) && reply.result == 42;
      return answered ? kAnswered : kRefused;
    });
    // The parent closes its copy, so the child holds the only client end of the handed-over
    // connection.
    if (handed >= 0) close(handed);
    EXPECT_EQ(child.Wait(10000), c.expected);
    // Only the same-user case may reach the handler.
    EXPECT_EQ(window.calls - callsBefore, c.expected == kAnswered ? 1 : 0);
  }
  close(socketFile);
}

TEST_F(WindowSocketTest, AWindowOwnsAPrivateSocketFileUntilItIsDestroyed) {
  const WindowHandle window = CreateWindow("vellicore_class_test", [](const Message&) -> intptr_t { return 0; });
  ASSERT_GT(window, 0);
  struct stat folder {}, socketFile {};
  ASSERT_EQ(stat(RuntimeDir().c_str(), &folder), 0);
  // The runtime folder must be 0700.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  const std::string path = RuntimeDir() + "/" + WindowSocketName(window);
  ASSERT_EQ(lstat(path.c_str(), &socketFile), 0);
  EXPECT_TRUE(S_ISSOCK(socketFile.st_mode));
  // The window's socket file must be 0600.
  EXPECT_EQ(socketFile.st_mode & 0777, 0600u);
  ASSERT_TRUE(DestroyWindow(window));
  // Destroying the window removes its socket file.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_TRUE(std::filesystem::is_empty(RuntimeDir())) << "the class entry goes with the window";
}

TEST_F(WindowSocketTest, FindWindowByClassFindsLiveWindowsOnly) {
  auto make = [](const std::string& className) {
    return CreateWindow(className, [](const Message&) -> intptr_t { return 0; });
  };
  const WindowHandle upload = make("vellicore_class_upload");
  const WindowHandle first = make("vellicore_class_down");
  const WindowHandle second = make("vellicore_class_down");
  // Names that only an escaping of the file name keeps apart.
  const WindowHandle slash = make("a/b-1");
  const WindowHandle escaped = make("a%2Fb%2D1");
  ASSERT_TRUE(upload > 0 && first > 0 && second > 0 && slash > 0 && escaped > 0);

  EXPECT_EQ(FindWindowByClass("vellicore_class_upload"), upload);
  // With two windows of the same class, the lower handle is found.
  EXPECT_EQ(FindWindowByClass("vellicore_class_down"), std::min(first, second));
  EXPECT_EQ(FindWindowByClass("a/b-1"), slash);
  EXPECT_EQ(FindWindowByClass("a%2Fb%2D1"), escaped);
  // A prefix of a class name matches nothing, and an empty name finds nothing.
  EXPECT_EQ(FindWindowByClass("vellicore_class"), 0);
  EXPECT_EQ(FindWindowByClass(""), 0);

  ASSERT_TRUE(DestroyWindow(std::min(first, second)));
  // Once the lower window is destroyed, the other one of its class is found.
  EXPECT_EQ(FindWindowByClass("vellicore_class_down"), std::max(first, second));
  // The lookup also works from a thread that owns no window.
  std::thread other([&] { EXPECT_EQ(FindWindowByClass("vellicore_class_upload"), upload); });
  other.join();

  std::string error;
  // A class name one character over kMaxWindowClassName: CreateWindow returns 0 and fills error.
  EXPECT_EQ(CreateWindow(std::string(kMaxWindowClassName + 1, 'c'), [](const Message&) -> intptr_t { return 0; },
                         &error),
            0);
  EXPECT_FALSE(error.empty());
  for (WindowHandle w : {upload, first, second, slash, escaped}) DestroyWindow(w);
}

TEST_F(WindowSocketTest, ARuntimeFolderOfAnotherOwnerOrALinkIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making a folder of another owner needs root";
  // The runtime folder is created before any window and given to nobody (uid and gid 65534), so
  // CreateWindow finds it owned by another user.
  ASSERT_EQ(mkdir(RuntimeDir().c_str(), 0700), 0);
  ASSERT_EQ(chown(RuntimeDir().c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_EQ(CreateWindow("", [](const Message&) -> intptr_t { return 0; }, &error), 0);
  EXPECT_FALSE(error.empty());

  const std::string link = Root() + "/link";
  ASSERT_EQ(mkdir((Root() + "/real").c_str(), 0700), 0);
  ASSERT_EQ(symlink((Root() + "/real").c_str(), link.c_str()), 0);
  // Points the runtime folder at a symlink to a private 0700 folder. The link is refused even
  // though its target would pass.
  setenv("VELLICORE_RUNTIME_DIR", link.c_str(), 1);
  EXPECT_EQ(CreateWindow("", [](const Message&) -> intptr_t { return 0; }, &error), 0);
}

}  // namespace
