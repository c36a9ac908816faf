// The process on Windows.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/process.h"
#include "platform/win_file_system.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace tallix {
namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_interrupted = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: it waits here instead, while the
      // run stops at its next step and cleans up, until the run ends the
      // process or the system's grace time runs out.
      g_interrupted = true;
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

class ConsoleInterrupt : public Interrupt {
 public:
  bool Pending() const override { return g_interrupted; }
};

// Writes bytes as they are to a standard handle: no text mode, so a CR LF
// stays two bytes.
class HandleSink : public TextSink {
 public:
  explicit HandleSink(DWORD which) : which_(which) {}
  void Write(std::string_view text) override {
    HANDLE handle = ::GetStdHandle(which_);
    while (!text.empty()) {
      DWORD put = 0;
      DWORD size = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 20));
      if (!::WriteFile(handle, text.data(), size, &put, nullptr) || put == 0)
        return;  // the console cannot fail: a lost line is not an error
      text.remove_prefix(put);
    }
  }

 private:
  DWORD which_;
};

// A closed standard handle is given the null device, so that the lines and
// the report meant for it go nowhere instead of failing.
void OpenClosedStandardHandles() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null);
  }
}

}  // namespace

void PrepareProcess() {
  OpenClosedStandardHandles();
  // A failing device gives its error number to the call, never a dialog box
  // that waits for a sysop who is asleep.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  // The wide command line: a directory name in any script reaches the run
  // whole, whatever the code page.
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return args;
}

TextSink& StandardError() {
  static HandleSink sink(STD_ERROR_HANDLE);
  return sink;
}

TextSink& StandardOutput() {
  static HandleSink sink(STD_OUTPUT_HANDLE);
  return sink;
}

bool StandardErrorIsTerminal() {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode)) return false;  // a file or a pipe
  // A console takes the clearing sequence only with virtual terminal
  // processing, which older consoles lack: they get no sequence at all.
  return ::SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT |
                                      ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

namespace {

UINT g_output_code_page = 0;  // the console's own, to give back at the end

void GiveBackCodePage() { ::SetConsoleOutputCP(g_output_code_page); }

}  // namespace

bool StandardOutputTakesUtf8() {
  HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode)) return false;  // a file or a pipe: the bytes
  ::SetConsoleMode(handle,
                   mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  g_output_code_page = ::GetConsoleOutputCP();
  if (g_output_code_page == CP_UTF8) return true;
  // A console that cannot take UTF-8 gets the bytes in its own code page.
  if (!::SetConsoleOutputCP(CP_UTF8)) return false;
  std::atexit(GiveBackCodePage);
  return true;
}

const Interrupt& HostInterrupt() {
  static ConsoleInterrupt interrupt;
  return interrupt;
}

FileSystem& HostFileSystem() {
  static WinFileSystem fs(Win32Calls::System(), HostInterrupt());
  return fs;
}

FileSystem& HostWebFileSystem() {
  static WinFileSystem fs(Win32Calls::System(), HostInterrupt());
  return fs;
}

std::string_view PathSeparators() { return "\\/"; }

}  // namespace tallix
