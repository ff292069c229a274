/*
 * Turns what a run wants to show into the log syntax of the CI runner it is under, and reads that
 * syntax back from a step's own output. The table of conventions ties this together: the
 * environment picks a row, and its function pointers write folds and issues, classify a printed
 * line, pull out a value to be masked, or make text inert. Writing and reading share the same
 * escape tables, so a masked value comes back as the bytes that were meant. The stop and resume
 * lines bracket replayed output and must carry the same token.
 */
#include "ci.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vornel::cli {
namespace {

namespace in = internal;

// A byte and what stands for it where a runner reads its commands back.
struct Escape {
  // The raw byte, which unescapeBy puts back.
  char c;
  // NUL-terminated and not empty: unescapeBy advances by its length, so an empty one would match
  // without moving on and loop for ever.
  const char* as;
};

// Looks at each input byte once and never at what it has written, so the '%' of a replacement is
// not escaped again. With the azure table "50%;" becomes "50%AZP25%3B". The caller may pass a
// smaller entries to use only the head of a table.
void escapeBy(in::Line& l, const char* s, std::size_t n, const Escape* table, std::size_t entries) {
  for (std::size_t i = 0; i < n; ++i) {
    const Escape* e = table;
    while (e < table + entries && e->c != s[i]) {
      ++e;
    }
    if (e < table + entries) {
      l.append(e->as);
    } else {
      l.append(s + i, 1);
    }
  }
}

// Undoes escapeBy, for a value a command carries.
void unescapeBy(in::Line& l, const char* s, std::size_t n, const Escape* table,
                std::size_t entries) {
  // One pass from left to right, so a decoded '%' never joins the bytes after it: "%250A" gives
  // "%0A", not a newline. A '%' that starts no entry, or one in the other case such as "%0a", is
  // copied as it stands.
  for (std::size_t i = 0; i < n;) {
    const Escape* e = table;
    // The length is compared first because s need not end in a NUL; an escape cut off by the end
    // of the value is no match.
    while (e < table + entries &&
           (std::strlen(e->as) > n - i || std::strncmp(s + i, e->as, std::strlen(e->as)) != 0)) {
      ++e;
    }
    if (e < table + entries) {
      l.append(&e->c, 1);
      i += std::strlen(e->as);
    } else {
      l.append(s + i++, 1);
    }
  }
}

// GitHub's workflow commands (actions/runner, ActionCommand.cs): a
// property's value also ends at ':' and ','.
constexpr Escape github[] = {
    {'%', "%25"}, {'\r', "%0D"}, {'\n', "%0A"}, {':', "%3A"}, {',', "%2C"}};
// Azure's logging commands (azure-pipelines-agent, Command.cs).
constexpr Escape azure[] = {
    {'%', "%AZP25"}, {';', "%3B"}, {']', "%5D"}, {'\r', "%0D"}, {'\n', "%0A"}};

// CR and LF are left out; inertBy has turned them into spaces before it asks.
bool space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// ASCII only, whatever the locale, so the bytes of UTF-8 text pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether s (n bytes) starts with word, case ignored.
bool startsWith(const char* s, std::size_t n, const char* word) {
  const std::size_t w = std::strlen(word);
  if (w > n) {
    return false;
  }
  for (std::size_t i = 0; i < w; ++i) {
    // Only s is lowered, so word has to be given in lower case or it cannot match.
    if (lower(s[i]) != word[i]) {
      return false;
    }
  }
  return true;
}

// The lengths must agree too, so "group" does not match "groups".
bool sameWord(const char* s, std::size_t n, const char* word) {
  return n == std::strlen(word) && startsWith(s, n, word);
}

// TEXT inert, as each runner reads a line. CR and LF end a line for every
// runner, so they are spaces; markers found anywhere get a space inside.
struct Breaks {
  bool hashes;          // "##[" and "##vso[": GitHub's legacy commands, Azure's
  bool leadingColons;   // "::" where a line may start: GitHub trims first
  bool gitlabSections;  // "section_start:" and "section_end:"
};

void inertBy(in::Line& l, const char* s, std::size_t n, const Breaks& b) {
  bool lead = true;  // nothing but white space so far
  for (std::size_t i = 0; i < n; ++i) {
    // Working on c rather than s[i] matters for lead below: a line break at the start counts as
    // white space, and "\n::x" is still caught, as " : :x".
    const char c = s[i] == '\r' || s[i] == '\n' ? ' ' : s[i];
    l.append(&c, 1);
    const char* rest = s + i + 1;
    const std::size_t left = n - i - 1;
    const bool hashes =
        b.hashes && c == '#' && left > 0 && rest[0] == '#' &&
        (startsWith(rest + 1, left - 1, "[") || startsWith(rest + 1, left - 1, "vso["));
    const bool colons = b.leadingColons && lead && c == ':' && left > 0 && rest[0] == ':';
    // Tested at the '_', the eighth byte of "section_", so i >= 7 keeps the look back inside s.
    // "section_start:" comes out as "section_ start:".
    const bool section = b.gitlabSections && c == '_' && i >= 7 &&
                         startsWith(s + i - 7, 8, "section_") &&
                         (startsWith(rest, left, "start:") || startsWith(rest, left, "end:"));
    // The space goes right after the byte just copied: "##[group]" becomes "# #[group]". In "###["
    // it is the second '#' that matches, which gives "## #[".
    if (hashes || colons || section) {
      l.append(" ");
    }
    lead = lead && space(c);
  }
}

// Unlike the others this keeps CR and LF; it fills the inert slot where there is nothing to break
// up, so callers need not test for null.
void noBreaks(in::Line& l, const char* s, std::size_t n) { l.append(s, n); }
void githubInert(in::Line& l, const char* s, std::size_t n) {
  inertBy(l, s, n, {true, true, false});
}
void azureInert(in::Line& l, const char* s, std::size_t n) {
  inertBy(l, s, n, {true, false, false});
}
void gitlabInert(in::Line& l, const char* s, std::size_t n) {
  inertBy(l, s, n, {false, false, true});
}
// No marker is broken here, but line breaks still become spaces, so the text stays on one line.
void buildkiteInert(in::Line& l, const char* s, std::size_t n) {
  inertBy(l, s, n, {false, false, false});
}

// GitHub (actions/runner, ActionCommandManager.cs and ActionCommand.cs):
// a line is read as "::name args::data" once white space is trimmed off
// its start, else as the legacy "##[name args]data" found anywhere in it;
// names ignore case. "::stop-commands::TOKEN" stops every command until
// "::TOKEN::".
Said githubSaid(const char* p, std::size_t n, const char** token, std::size_t* tokenLen) {
  std::size_t i = 0;
  while (i < n && space(p[i])) {
    ++i;
  }
  const char* name = nullptr;
  std::size_t nameLen = 0;
  const char* data = nullptr;
  // i is at most n, so the subtraction cannot wrap.
  if (n - i >= 2 && p[i] == ':' && p[i + 1] == ':') {
    const char* body = p + i + 2;
    const std::size_t left = n - i - 2;
    // The first "::" after the opening one ends the name and its arguments; later ones belong to
    // the data. Written as k + 1 < left, the bound also holds when nothing follows the opening
    // colons.
    for (std::size_t k = 0; k + 1 < left; ++k) {
      if (body[k] == ':' && body[k + 1] == ':') {
        name = body;
        nameLen = k;
        data = body + k + 2;
        break;
      }
    }
  }
  // Also reached when a line opens with "::" but has no second "::".
  if (name == nullptr) {
    for (std::size_t k = 0; k + 2 < n; ++k) {
      if (p[k] == '#' && p[k + 1] == '#' && p[k + 2] == '[') {
        const void* end = std::memchr(p + k + 3, ']', n - k - 3);
        if (end != nullptr) {
          name = p + k + 3;
          nameLen = static_cast<std::size_t>(static_cast<const char*>(end) - name);
          data = static_cast<const char*>(end) + 1;
        }
        // Only the first "##[" is tried, whether or not a ']' closes it.
        break;
      }
    }
  }
  if (name == nullptr) {
    return Said::Text;
  }
  // The command's word ends at the first white space; what follows it in name is the arguments.
  std::size_t word = 0;
  while (word < nameLen && !space(name[word])) {
    ++word;
  }
  if (sameWord(name, word, "group") || sameWord(name, word, "endgroup")) {
    return Said::Fold;
  }
  // The token is the rest of the line after the separator. It points into p and has no NUL, so it
  // is good only as long as the line is.
  if (sameWord(name, word, "stop-commands")) {
    *token = data;
    *tokenLen = static_cast<std::size_t>(p + n - data);
    return Said::Stop;
  }
  *token = name;  // a resume line names its token
  *tokenLen = word;
  // An empty name, as in "::::", is plain text. Any other word is reported as a command, known or
  // not, and the caller compares the token to see whether it resumes.
  return word > 0 ? Said::Command : Said::Text;
}

bool githubMask(const char* p, std::size_t n, in::Line& value) {
  const char* token = nullptr;
  std::size_t len = 0;
  if (githubSaid(p, n, &token, &len) != Said::Command || !sameWord(token, len, "add-mask")) {
    return false;
  }
  // token points into p, so the scan can go on from the end of the word to the data.
  const char* data = token + len;
  const char* end = p + n;
  while (data < end && *data != ':' && *data != ']') {
    ++data;  // past the arguments, to "::" or "]"
  }
  // Steps over the separator: two bytes for "::add-mask::abc", one for "##[add-mask]abc", and both
  // leave data at "abc".
  data += data < end && *data == ':' ? 2 : 1;
  if (data >= end) {
    return false;
  }
  // The first three entries only, the same ones workflowData writes; "%3A" and "%2C" are not
  // escapes in data and stay as they are.
  unescapeBy(value, data, static_cast<std::size_t>(end - data), github, 3);
  return value.size() > 0;
}

// Azure (azure-pipelines-agent, Command.cs): "##vso[area.action
// key=value;...]data" found anywhere in a line; "##[group]" and
// "##[endgroup]" at its start fold the log.
Said azureSaid(const char* p, std::size_t n, const char**, std::size_t*) {
  // k + 5 < n leaves at least the six bytes of "##vso[". This search comes before the fold test,
  // so a line holding both is a command.
  for (std::size_t k = 0; k + 5 < n; ++k) {
    if (p[k] == '#' && startsWith(p + k, n - k, "##vso[")) {
      return Said::Command;
    }
  }
  std::size_t i = 0;
  while (i < n && space(p[i])) {
    ++i;
  }
  return startsWith(p + i, n - i, "##[group]") || startsWith(p + i, n - i, "##[endgroup]")
             ? Said::Fold
             : Said::Text;
}

bool azureMask(const char* p, std::size_t n, in::Line& value) {
  const char* at = nullptr;
  // Stops at the first "##vso[", with at just past its bracket.
  for (std::size_t k = 0; k + 5 < n && at == nullptr; ++k) {
    at = startsWith(p + k, n - k, "##vso[") ? p + k + 6 : nullptr;
  }
  if (at == nullptr) {
    return false;
  }
  const char* end = p + n;
  const void* close = std::memchr(at, ']', static_cast<std::size_t>(end - at));
  if (close == nullptr) {
    return false;
  }
  const char* data = static_cast<const char*>(close) + 1;
  // The length of what stands between the brackets, the ']' not counted.
  const auto infoLen = static_cast<std::size_t>(data - 1 - at);
  bool secret = startsWith(at, infoLen, "task.setsecret");
  if (startsWith(at, infoLen, "task.setvariable ")) {
    for (std::size_t k = 0; k < infoLen && !secret; ++k) {
      // The property must start the info or follow a space or ';', so "notissecret=true" does not
      // count. "##vso[task.setvariable variable=x;issecret=true]abc" yields "abc".
      secret = (k == 0 || at[k - 1] == ' ' || at[k - 1] == ';') &&
               startsWith(at + k, infoLen - k, "issecret=true");
    }
  }
  std::size_t dataLen = static_cast<std::size_t>(end - data);
  // The line's own ending is not part of the secret; kept, it would stop the value from matching
  // elsewhere in the output.
  while (dataLen > 0 && (data[dataLen - 1] == '\r' || data[dataLen - 1] == '\n')) {
    --dataLen;
  }
  if (!secret || dataLen == 0) {
    return false;
  }
  unescapeBy(value, data, dataLen, azure, sizeof azure / sizeof azure[0]);
  return true;
}

void githubOpen(in::Line& l, const Fold& f) {
  l.append("::group::");
  workflowData(l, f.text, f.len);
  l.append("\n");
}
void githubClose(in::Line& l, const Fold&) { l.append("::endgroup::\n"); }
void githubIssue(in::Line& l, const Fold& f, const char* what, std::size_t n, bool warning) {
  l.append(warning ? "::warning title=" : "::error title=");
  // The title is a property, so ':' and ',' are escaped too; the message after "::" is data and
  // keeps them.
  workflowProperty(l, f.text, f.len);
  l.append("::");
  if (n == 0) {
    l.append("failed");
  }
  workflowData(l, what, n);
  l.append("\n");
}

// A GitLab section's name: only the letters, digits, '_', '.' and '-' it
// allows, unique in the run, never empty.
void gitlabName(in::Line& l, const Fold& f) {
  char head[32];
  // The step's number makes the name unique even where two steps have the same text.
  const int len = std::snprintf(head, sizeof head, "step_%d_", f.id + 1);
  l.append(head, static_cast<std::size_t>(len));
  bool dash = true;  // none at the start, none twice
  std::size_t put = 0;
  // Each run of other bytes, '-' included, becomes one '-', and at most 48 bytes are put after the
  // prefix. With id 2, "Build  App!" gives "step_3_build-app-"; "!!!" puts nothing and ends as
  // "step_3_step".
  for (std::size_t i = 0; i < f.len && put < 48; ++i) {
    const char c = lower(f.text[i]);
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (allowed) {
      l.append(&c, 1);
      dash = false;
      ++put;
    } else if (!dash) {
      l.append("-");
      dash = true;
      ++put;
    }
  }
  if (put == 0) {
    l.append("step");
  }
}

// Collapsed, and timed by GitLab from the step's own start and end.
void gitlabOpen(in::Line& l, const Fold& f) {
  char at[32];
  std::snprintf(at, sizeof at, "%lld", static_cast<long long>(f.wallStart));
  l.append("\033[0Ksection_start:");
  l.append(at);
  l.append(":");
  gitlabName(l, f);
  l.append("[collapsed=true]\r\033[0K");
  l.append(f.text, f.len);
  l.append("\n");
}
// The name is built again from f, so id and text must be what gitlabOpen saw, or the end would not
// pair with its start. The time is the clock's at this call.
void gitlabClose(in::Line& l, const Fold& f) {
  char at[32];
  std::snprintf(at, sizeof at, "%lld", static_cast<long long>(std::time(nullptr)));
  l.append("\033[0Ksection_end:");
  l.append(at);
  l.append(":");
  gitlabName(l, f);
  l.append("\r\033[0K\n");
}

void azureOpen(in::Line& l, const Fold& f) {
  l.append("##[group]");
  l.append(f.text, f.len);
  l.append("\n");
}
void azureClose(in::Line& l, const Fold&) { l.append("##[endgroup]\n"); }
// There is no separate title: text and reason are joined as data, "Build: exit 2", or the text
// stands alone when n is 0.
void azureIssue(in::Line& l, const Fold& f, const char* what, std::size_t n, bool warning) {
  l.append(warning ? "##vso[task.logissue type=warning]" : "##vso[task.logissue type=error]");
  azureData(l, f.text, f.len);
  if (n > 0) {
    l.append(": ");
    azureData(l, what, n);
  }
  l.append("\n");
}

// The table. A runner is one row.
constexpr Conventions rows[] = {
    {Runner::GitHub, "GITHUB_ACTIONS", "true", githubOpen, githubClose, githubIssue, false, nullptr,
     githubSaid, githubMask, true, githubInert, Replay::Stopped, true, nullptr, nullptr, 0},
    {Runner::GitLab, "GITLAB_CI", "true", gitlabOpen, gitlabClose, nullptr, false, nullptr, nullptr,
     nullptr, false, gitlabInert, Replay::AsIs, true, "CI_NODE_INDEX", "CI_NODE_TOTAL", 1},
    {Runner::Azure, "TF_BUILD", "True", azureOpen, azureClose, azureIssue, false, nullptr,
     azureSaid, azureMask, false, azureInert, Replay::Dropped, true, "SYSTEM_JOBPOSITIONINPHASE",
     "SYSTEM_TOTALJOBSINPHASE", 1},
    {Runner::Buildkite, "BUILDKITE", "true", nullptr, nullptr, nullptr, true, "+++ Summary\n",
     nullptr, nullptr, false, buildkiteInert, Replay::AsIs, true, "BUILDKITE_PARALLEL_JOB",
     "BUILDKITE_PARALLEL_JOB_COUNT", 0},
    {Runner::CircleCI, "CIRCLECI", "true", nullptr, nullptr, nullptr, false, nullptr, nullptr,
     nullptr, false, noBreaks, Replay::AsIs, false, "CIRCLE_NODE_INDEX", "CIRCLE_NODE_TOTAL", 0},
};
// Stands in where no runner is found, so callers get a row and not null; the function pointers
// that are null here have to be tested before a call.
constexpr Conventions none = {Runner::None, nullptr, nullptr, nullptr, nullptr, nullptr,
                              false,        nullptr, nullptr, nullptr, false,   noBreaks,
                              Replay::AsIs, true,    nullptr, nullptr, 0};

bool marked(const Conventions& r) {
  const char* v = std::getenv(r.variable);
  // The case counts: TF_BUILD has to be "True", and "true" is no match.
  return v != nullptr && std::strcmp(v, r.value) == 0;
}

}  // namespace

const Conventions& ciConventions() {
  // Worked out at the first call and kept, so a later change to the environment is not seen. The
  // first marked row in table order wins.
  static const Conventions* const row = [] {
    for (const Conventions& r : rows) {
      // A row without readsLog is passed over here, though parallelRunner may still return it.
      if (r.readsLog && marked(r)) {
        return &r;
      }
    }
    return &none;
  }();
  return *row;
}

// Null when no marked row names a job index. Unlike ciConventions it reads the environment at each
// call.
const Conventions* parallelRunner() {
  for (const Conventions& r : rows) {
    if (r.jobIndex != nullptr && marked(r)) {
      return &r;
    }
  }
  return nullptr;
}

// Looks the row up by runner alone, whatever the environment says; a runner without a row gets
// none.
const Conventions& conventionsOf(Runner r) {
  for (const Conventions& row : rows) {
    if (row.runner == r) {
      return row;
    }
  }
  return none;
}

void azureData(in::Line& l, const char* s, std::size_t n) {
  escapeBy(l, s, n, azure, sizeof azure / sizeof azure[0]);
}

// The first three entries, '%', CR and LF, so the order of the github table matters: the two that
// only properties need must stay last.
void workflowData(in::Line& l, const char* s, std::size_t n) { escapeBy(l, s, n, github, 3); }

void workflowProperty(in::Line& l, const char* s, std::size_t n) {
  escapeBy(l, s, n, github, sizeof github / sizeof github[0]);
}

void stopLine(in::Line& l, const char* token) {
  l.append("::stop-commands::");
  l.append(token);
  l.append("\n");
}

// githubSaid reads this line back as a command whose token is the word between the colons.
void resumeLine(in::Line& l, const char* token) {
  l.append("::");
  l.append(token);
  l.append("::\n");
}

void freshToken(char (&token)[33]) {
  unsigned char bytes[16] = {};
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  // A short read counts as a failure, and the fallback then overwrites all 16 bytes.
  const bool got = fd >= 0 && read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
  if (fd >= 0) {
    close(fd);
  }
  if (!got) {
    // No better source: the clock and the process, which a step cannot
    // see from its own output.
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    unsigned long long x = static_cast<unsigned long long>(t.tv_nsec) ^
                           (static_cast<unsigned long long>(t.tv_sec) << 20) ^
                           (static_cast<unsigned long long>(getpid()) << 44);
    for (unsigned char& b : bytes) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      // The top byte is taken because the low bits of such a generator repeat after short periods.
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  const char hex[] = "0123456789abcdef";
  // Two digits a byte, high half first: 0xa7 gives "a7". That makes 32 characters and the NUL, and
  // hex digits need no escaping and hold no ':' that would end the token early.
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    token[2 * i] = hex[bytes[i] >> 4];
    token[2 * i + 1] = hex[bytes[i] & 15];
  }
  token[32] = '\0';
}

}  // namespace vornel::cli
