// The stand-in Windows tools of the tests, for the Windows build (Wine's own tasklist, whoami,
// icacls and powershell answer nothing, and it has no powercfg). One program, copied under each
// tool's name; it acts as the tool its file is named after, with the same behaviour, state files
// and log as the Linux stand-ins beside this folder (read their headers for the details), and
// as explorer, which only logs its call. The tests hand this folder to the program through the
// platform's test setting (use_tool_folder_for_tests); the program itself takes the system's.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Calls the converter twice: first with no buffer to learn the byte count, then to fill a string
// of that size.
std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Uses the same two-call sizing as utf8, in the other direction.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Lowers only ASCII letters, so bytes of multi-byte UTF-8 characters pass through unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::optional<std::wstring> env(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
  // A result of 0 means the variable is unset or empty, and 32768 or more means the buffer was too
  // small; either case counts as absent.
  if (n == 0 || n >= 32768) return std::nullopt;
  return std::wstring(buffer, n);
}

// Appends one JSON object per line, and only when QEL_STANDIN_LOG is set; the replace handler
// keeps invalid UTF-8 in arguments from throwing.
void log_call(json entry) {
  if (auto path = env(L"QEL_STANDIN_LOG")) {
    std::ofstream f(std::filesystem::path(*path), std::ios::binary | std::ios::app);
    f << entry.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  }
}

// A missing, unreadable or unparsable state file, or one that is not an object, leaves the given
// defaults; otherwise its top-level keys overwrite them one by one.
json load(const wchar_t* variable, json state) {
  auto path = env(variable);
  if (!path) return state;
  std::ifstream f(std::filesystem::path(*path), std::ios::binary);
  if (!f) return state;
  json stored = json::parse(f, nullptr, false);
  if (stored.is_object()) state.update(stored);
  return state;
}

void out(const std::string& text) {
  DWORD n = 0;
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // WriteFile may write fewer bytes than asked, so this loops on the remainder and gives up at the
  // first failure.
  for (size_t done = 0; done < text.size(); done += n)
    if (!::WriteFile(h, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr)) return;
}

void err(const std::string& text) {
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

// Each row ends with CRLF, as the console tools print.
std::string lines(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& r : rows) text += r + "\r\n";
  return text;
}

// Reads the names in state "running" and honours only /FI "IMAGENAME eq name", /FO and /NH; other
// filters are consumed and ignored.
int tasklist(const std::vector<std::string>& args) {
  log_call({{"tool", "tasklist"}, {"args", args}});
  json state = load(L"QEL_TASKLIST_STATE", json::object());
  std::vector<std::string> running;
  if (state.contains("running") && state["running"].is_array())
    for (const auto& r : state["running"]) running.push_back(r.get<std::string>());
  std::optional<std::string> image;
  bool csv = false, header = true;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = lower(args[i]);
    if (a == "/fi" && i + 1 < args.size()) {
      std::istringstream words(args[i + 1]);
      std::string what, op;
      words >> what >> op;
      std::string rest;
      // Takes everything after the operator, spaces included, so "IMAGENAME eq My Game.exe"
      // filters on "My Game.exe".
      std::getline(words >> std::ws, rest);
      if (lower(what) == "imagename" && lower(op) == "eq" && !rest.empty()) image = rest;
      ++i;
    } else if (a == "/fo" && i + 1 < args.size()) {
      // Any format other than csv gives the table.
      csv = lower(args[i + 1]) == "csv";
      ++i;
    } else if (a == "/nh") {
      header = false;
    }
  }
  std::vector<std::string> tasks;
  for (const auto& name : running)
    if (!image || lower(name) == lower(*image)) tasks.push_back(name);
  // An empty result still exits 0, after printing the INFO line.
  if (tasks.empty()) {
    out(lines({"INFO: No tasks are running which match the specified criteria."}));
    return 0;
  }
  std::vector<std::string> rows;
  char buffer[256];
  if (csv) {
    if (header) rows.push_back("\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"");
    // Each row gets PID 4000 + n by its position, with fixed session and memory fields.
    for (size_t n = 0; n < tasks.size(); ++n)
      rows.push_back("\"" + tasks[n] + "\",\"" + std::to_string(4000 + n) + "\",\"Console\",\"1\",\"123,456 K\"");
  } else {
    if (header) {
      rows.push_back("");
      rows.push_back("Image Name                     PID Session Name        Session#    Mem Usage");
      rows.push_back("========================= ======== ================ =========== ============");
    }
    for (size_t n = 0; n < tasks.size(); ++n) {
      // %-25s pads short names to the column but does not cut longer ones.
      std::snprintf(buffer, sizeof buffer, "%-25s %8d Console                    1    123,456 K", tasks[n].c_str(),
                    static_cast<int>(4000 + n));
      rows.push_back(buffer);
    }
  }
  out(lines(rows));
  return 0;
}

// Answers /GETACTIVESCHEME, /LIST and /SETACTIVE, each also with a dash prefix and the last two
// with short forms; any other call or argument count prints the invalid-parameters line and exits
// 1.
int powercfg(const std::vector<std::string>& args) {
  log_call({{"tool", "powercfg"}, {"args", args}});
  const json defaults = json::parse(R"({"schemes": [
      {"guid": "381b4222-f694-41f0-9685-ff5bb260df2e", "name": "Balanced"},
      {"guid": "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", "name": "High performance"},
      {"guid": "a1841308-3541-4fab-bc81-f71556f20b4a", "name": "Power saver"}],
      "active": "381b4222-f694-41f0-9685-ff5bb260df2e"})");
  auto path = env(L"QEL_POWERCFG_STATE");
  json state = defaults;
  if (path) {
    std::ifstream f(std::filesystem::path(*path), std::ios::binary);
    // A readable state file replaces the defaults wholesale instead of being merged with them,
    // unlike load().
    if (f) state = json::parse(f, nullptr, false);
  }
  const std::string invalid = "Invalid Parameters -- try \"/?\" for help";
  json schemes = state.value("schemes", json::array());
  // Both sides of every GUID comparison are lowered, so letter case in the state or the arguments
  // does not matter.
  std::string active = lower(state.value("active", ""));
  auto line_of = [](const json& s) {
    return "Power Scheme GUID: " + s.value("guid", "") + "  (" + s.value("name", "") + ")";
  };
  std::string verb = args.empty() ? "" : lower(args[0]);
  if ((verb == "/getactivescheme" || verb == "-getactivescheme") && args.size() == 1) {
    for (const auto& s : schemes)
      if (lower(s.value("guid", "")) == active) {
        out(lines({line_of(s)}));
        return 0;
      }
    out(lines({"The active power scheme could not be found."}));
    // Exits 1 when the active GUID names none of the schemes.
    return 1;
  }
  if ((verb == "/list" || verb == "-list" || verb == "/l" || verb == "-l") && args.size() == 1) {
    std::vector<std::string> rows = {"", "Existing Power Schemes (* Active)", std::string(35, '-')};
    // Marks the active scheme with a trailing " *" after its line.
    for (const auto& s : schemes) rows.push_back(line_of(s) + (lower(s.value("guid", "")) == active ? " *" : ""));
    out(lines(rows));
    return 0;
  }
  if ((verb == "/setactive" || verb == "-setactive" || verb == "/s" || verb == "-s") && args.size() == 2) {
    for (const auto& s : schemes)
      if (lower(s.value("guid", "")) == lower(args[1])) {
        // Stores the scheme's own GUID spelling, not the argument's.
        state["active"] = s["guid"];
        // Without a state path the change is not kept, yet the call still succeeds; with one, the
        // state is written to a .tmp file and moved over the old one, so the state file is
        // replaced in one step.
        if (path) {
          std::wstring tmp = *path + L".tmp";
          {
            std::ofstream f(std::filesystem::path(tmp), std::ios::binary | std::ios::trunc);
            f << state.dump(2, ' ', false, json::error_handler_t::replace);
          }
          ::MoveFileExW(tmp.c_str(), path->c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        return 0;
      }
  }
  out(lines({invalid}));
  return 1;
}

int whoami(const std::vector<std::string>& args) {
  log_call({{"tool", "whoami"}, {"args", args}});
  json state = load(L"QEL_WHOAMI_STATE",
                    {{"user", "desktop\\player"}, {"sid", "S-1-5-21-1004336348-1177238915-682003330-1001"}});
  std::vector<std::string> low;
  for (const auto& a : args) low.push_back(lower(a));
  auto has = [&](const char* a) { return std::find(low.begin(), low.end(), a) != low.end(); };
  std::string text;
  const std::string user = state.value("user", ""), sid = state.value("sid", "");
  // An "output" entry in the state replaces whatever the arguments ask for; the exit code always
  // comes from the state's "exit", defaulting to 0.
  if (state.contains("output")) {
    text = state.value("output", "");
  } else if (has("/user")) {
    auto fo = std::find(low.begin(), low.end(), "/fo");
    // fo[1] is the argument after /fo, so "/fo csv" selects the CSV form.
    bool csv = fo != low.end() && fo + 1 != low.end() && fo[1] == "csv";
    std::vector<std::string> rows;
    if (csv) {
      if (!has("/nh")) rows.push_back("\"User Name\",\"SID\"");
      rows.push_back("\"" + user + "\",\"" + sid + "\"");
    } else {
      char buffer[512];
      std::snprintf(buffer, sizeof buffer, "%-15s %s", user.c_str(), sid.c_str());
      // The row of '=' is as long as the SID, matching the column width.
      rows = {"", "USER INFORMATION", "----------------", "", "User Name       SID",
              "=============== " + std::string(sid.size(), '='), buffer};
    }
    text = lines(rows);
  } else {
    // Without /user only the user name is printed.
    text = user + "\r\n";
  }
  out(text);
  return state.value("exit", 0);
}

// Accepts only "target /grant ace": other shapes exit 87, and a target that does not exist exits
// 2.
int icacls(const std::vector<std::string>& args) {
  log_call({{"tool", "icacls"}, {"args", args}});
  json state = load(L"QEL_ICACLS_STATE", {{"exit", 0}, {"apply", true}});
  if (args.size() < 3 || lower(args[1]) != "/grant") {
    out(lines({"Invalid parameter \"" + (args.size() > 1 ? args[1] : std::string()) + "\""}));
    return 87;
  }
  const std::string& target = args[0];
  const std::string& ace = args[2];
  std::wstring path = wide(target);
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    out(lines({target + ": The system cannot find the file specified.",
               "Successfully processed 0 files; Failed processing 1 files"}));
    return 2;
  }
  int code = state.value("exit", 0);
  // A nonzero "exit" in the state skips applying and reports access denied with that code; "apply"
  // false skips applying but still reports success.
  if (code == 0 && state.value("apply", true)) {
    // Keeps what follows the last colon, so "user:(OI)(CI)F" leaves "(OI)(CI)F" before the
    // inheritance flags are stripped to "F".
    std::string rights = ace.substr(ace.rfind(':') == std::string::npos ? 0 : ace.rfind(':') + 1);
    for (const char* inherit : {"(OI)", "(CI)"})
      for (size_t at; (at = rights.find(inherit)) != std::string::npos;) rights.erase(at, 4);
    // Write access granted: the nearest this system has is dropping the read-only attribute.
    if (rights.find_first_of("MFW") != std::string::npos && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      out(lines({target + ": Access is denied.", "Successfully processed 0 files; Failed processing 1 files"}));
      return 5;
    }
  }
  if (code == 0)
    out(lines({"processed file: " + target, "Successfully processed 1 files; Failed processing 0 files"}));
  else
    out(lines({target + ": Access is denied.", "Successfully processed 0 files; Failed processing 1 files"}));
  return code;
}

// A single-quoted PowerShell literal at text[i] (any of ' ‘ ’ ‚ ‛ opens and closes it, two in a
// row stand for the second); answers the value and moves i past it.
bool is_quote(wchar_t c) { return c == L'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B; }

// Starts at the opening quote and leaves i just past the closing one; for the text 'it''s' the
// value is it's. A literal with no closing quote answers nullopt.
std::optional<std::wstring> literal(const std::wstring& text, size_t& i) {
  if (i >= text.size() || !is_quote(text[i])) return std::nullopt;
  std::wstring value;
  for (++i; i < text.size(); ++i) {
    if (!is_quote(text[i])) {
      value += text[i];
      continue;
    }
    if (i + 1 < text.size() && is_quote(text[i + 1])) {
      value += text[++i];
      continue;
    }
    ++i;
    return value;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> base64(const std::string& text) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The length must be a multiple of 4, and '=' is only allowed in the last two places of the last
  // group; any digit after a '=' rejects the text.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      size_t d = digits.find(c);
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
        d = 0;
      } else if (d == std::string::npos || pad > 0) {
        return std::nullopt;
      }
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    bytes.push_back(static_cast<std::uint8_t>(v >> 16));
    // One '=' drops the last byte of the group and two drop the last two, so "QQ==" gives one
    // byte.
    if (pad < 2) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) bytes.push_back(static_cast<std::uint8_t>(v));
  }
  return bytes;
}

std::wstring current_folder() {
  std::wstring folder(32768, L'\0');
  // The buffer is cut to the length the call reports; a failing call reports 0 and leaves an empty
  // folder.
  folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

// Accepts only -EncodedCommand whose text is base64 of UTF-16 code units (an even byte count), and
// only the exact Start-Process script with RunAs built from head, literals, mid and one of the two
// tails.
int powershell(const std::vector<std::string>& args) {
  const std::wstring cwd = current_folder();
  json entry = {{"tool", "powershell"}, {"args", args}, {"cwd", utf8(cwd)}};
  std::vector<std::string> low;
  for (const auto& a : args) low.push_back(lower(a));
  auto at = std::find(low.begin(), low.end(), "-encodedcommand");
  if (at == low.end() || at + 1 == low.end()) {
    log_call(entry);
    err("only -EncodedCommand is understood here\n");
    return 1;
  }
  // The index found in the lowered copy picks the argument from args, so its base64 keeps its
  // letter case.
  auto bytes = base64(args[static_cast<size_t>(at - low.begin()) + 1]);
  if (!bytes || bytes->size() % 2 != 0) {
    log_call(entry);
    err("cannot read the command\n");
    return 1;
  }
  std::wstring script(bytes->size() / 2, L'\0');
  // Copies the bytes as two-byte little-endian wchar_t units, which is how wchar_t is laid out on
  // this platform.
  std::memcpy(script.data(), bytes->data(), bytes->size());
  entry["script"] = utf8(script);
  const std::wstring head = L"$p = Start-Process -FilePath ", mid = L" -ArgumentList @(",
                     tail = L") -Verb RunAs -Wait -PassThru; exit $p.ExitCode",
                     stop_tail = L") -Verb RunAs -Wait -PassThru -ErrorAction Stop; exit $p.ExitCode";
  bool stop = false;
  // i starts just after head, where the file literal must begin; each check only runs if the
  // previous one held.
  size_t i = head.size();
  std::optional<std::wstring> file;
  std::vector<std::wstring> items;
  bool ok = script.starts_with(head) && (file = literal(script, i)) && script.compare(i, mid.size(), mid) == 0;
  if (ok) {
    i += mid.size();
    for (;;) {
      auto item = literal(script, i);
      if (!item) {
        ok = false;
        break;
      }
      items.push_back(*item);
      // Items are separated by a bare comma; a space after it makes the next literal fail and the
      // script is refused.
      if (i < script.size() && script[i] == L',') {
        ++i;
        continue;
      }
      break;
    }
    stop = script.substr(i) == stop_tail;
    ok = ok && (stop || script.substr(i) == tail);
  }
  if (!ok) {
    log_call(entry);
    err("cannot read the command: unknown script\n");
    return 1;
  }
  // As the real elevation does, the argument list becomes one command line, which the started
  // program splits again by the Windows rules.
  std::wstring joined;
  // Items are joined with single spaces and no added quoting, so the quotes inside each item
  // decide how the line splits.
  for (size_t k = 0; k < items.size(); ++k) joined += (k ? L" " : L"") + items[k];
  std::vector<std::string> argv;
  int count = 0;
  // CommandLineToArgvW reads its first token by program-name rules, so a dummy "x" goes first and
  // is skipped from index 1.
  std::wstring probe = L"x " + joined;
  if (wchar_t** split = ::CommandLineToArgvW(probe.c_str(), &count)) {
    for (int k = 1; k < count; ++k) argv.push_back(utf8(split[k]));
    ::LocalFree(split);
  }
  entry["file"] = utf8(*file);
  entry["argv"] = argv;
  log_call(entry);
  json state = load(L"QEL_POWERSHELL_STATE", json::object());
  // A failing Start-Process writes its error; without "-ErrorAction Stop" the script goes on
  // with $p empty and "exit $p.ExitCode" ends with 0, as Windows PowerShell 5.1 does.
  auto failed = [&](const std::string& message) {
    err("Start-Process : " + message + "\n");
    // With -ErrorAction Stop the failure exits 1, otherwise 0.
    return stop ? 1 : 0;
  };
  // A current folder containing [ or ] is treated as a failure to start.
  if (cwd.find_first_of(L"[]") != std::wstring::npos) return failed("Cannot find path because it does not exist.");
  if (state.value("cancel", false))
    return failed("This command cannot be run due to the error: The operation was canceled by the user.");
  // A "program" entry in the state runs another executable in place of the requested file, while
  // the log keeps the requested one.
  std::wstring program = state.contains("program") ? wide(state.value("program", "")) : *file;
  std::wstring line = L"\"" + program + L"\" " + joined;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The program path goes in as the application name and again, quoted, at the head of the command
  // line; handles are not inherited and no window is made.
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi))
    return failed("the program could not be started");
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  // Stays 1 if the exit code cannot be read.
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// The file manager: every call is logged; it answers 1, as Explorer does.
int explorer(const std::vector<std::string>& args) {
  log_call({{"tool", "explorer"}, {"args", args}});
  return 1;
}

}  // namespace

// Picks the tool from the executable's own file stem, lowered, so "TaskList.exe" acts as tasklist;
// each argument is converted to UTF-8 first.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
  wchar_t self[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string tool = lower(utf8(std::filesystem::path(std::wstring(self, n)).stem().wstring()));
  if (tool == "tasklist") return tasklist(args);
  if (tool == "powercfg") return powercfg(args);
  if (tool == "whoami") return whoami(args);
  if (tool == "icacls") return icacls(args);
  if (tool == "powershell") return powershell(args);
  if (tool == "explorer") return explorer(args);
  // Any other file name is refused with exit 1.
  err("unknown stand-in: " + tool + "\n");
  return 1;
}
