#include "clean.hpp"

#include <cstdlib>

namespace vornel::cli {
namespace {

// A line this long is handed on as it stands, so that memory stays bounded.
constexpr std::size_t mostCells = std::size_t{1} << 20;
// A sequence this long is no sequence a terminal acts on: dropped.
constexpr std::size_t mostSequence = 4096;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool LineCleaner::sink(void* self, const char* s, std::size_t n) {
  return static_cast<LineCleaner*>(self)->feed(s, n);
}

bool LineCleaner::feed(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n && !failed_; ++i) {
    const char c = p[i];
    const auto u = static_cast<unsigned char>(c);
    switch (state_) {
      case Ground:
        if (!inCells_) {
          // A run of text goes on the line's bytes at once.
          std::size_t end = i;
          while (end < n) {
            const auto b = static_cast<unsigned char>(p[end]);
            if ((b < 0x20 && b != '\t') || b == 0x7f || b == 0x1b) {
              break;
            }
            ++end;
          }
          if (end > i) {
            plain_.append(p + i, end - i);
            if (plain_.size() >= mostCells) {
              emit(false);
            }
            i = end - 1;
            break;
          }
        }
        if (c == '\033') {
          state_ = Esc;
          seq_.assign(1, c);
        } else if (u < 0x20 || u == 0x7f) {
          control(c);
        } else {
          put(c);
        }
        break;
      case Esc:
        seq_ += c;
        if (u < 0x20) {
          state_ = Ground;  // no sequence: the control acts
          control(c);
        } else if (c == '[') {
          state_ = Csi;
        } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
          state_ = String;  // OSC, DCS, APC, PM, SOS: up to BEL or ST
        } else if (u >= 0x20 && u <= 0x2f) {
          state_ = EscInter;  // a charset or the like, one final byte on
        } else {
          state_ = Ground;  // ESC 7, ESC =, ...: nothing the line keeps
        }
        break;
      case EscInter:
        state_ = u >= 0x20 && u <= 0x2f ? EscInter : Ground;
        break;
      case Csi:
        seq_ += c;
        if (u >= 0x40 && u <= 0x7e) {
          state_ = Ground;
          sequence(c);
        } else if (u < 0x20 || seq_.size() > mostSequence) {
          state_ = Ground;  // not a sequence after all
        }
        break;
      case String:
        if (c == '\007') {
          state_ = Ground;
        } else if (c == '\033') {
          state_ = StringEsc;
        } else if (c == '\n') {
          state_ = Ground;  // never ended: the line goes on
          control(c);
        }
        break;
      case StringEsc:
        state_ = c == '\\' ? Ground : String;
        break;
    }
  }
  return !failed_;
}

void LineCleaner::toCells() {
  if (inCells_) {
    return;
  }
  inCells_ = true;
  const std::string line = std::move(plain_);
  plain_.clear();
  const State was = state_;
  state_ = Ground;
  feed(line.data(), line.size());  // text and kept colours alone
  state_ = was;
}

void LineCleaner::put(char c) {
  if (continuation(c) && col_ > 0 && col_ <= cells_.size()) {
    Cell& last = cells_[col_ - 1];
    if (last.n > 0 && last.n < sizeof last.bytes) {
      last.bytes[last.n++] = c;  // the rest of the character before
      return;
    }
  }
  std::uint32_t sgr = 0;
  if (col_ < cells_.size()) {
    sgr = cells_[col_].sgr;  // colours set before stay, unless set anew
  }
  if (!pending_.empty()) {
    sgrs_.push_back(pending_);
    sgr = static_cast<std::uint32_t>(sgrs_.size() - 1);
    pending_.clear();
  }
  while (cells_.size() < col_) {
    cells_.push_back(Cell{0, 1, {' '}});
  }
  const Cell cell{sgr, 1, {c}};
  if (col_ < cells_.size()) {
    cells_[col_] = cell;
  } else {
    cells_.push_back(cell);
  }
  ++col_;
  if (cells_.size() >= mostCells) {
    emit(false);
  }
}

void LineCleaner::control(char c) {
  switch (c) {
    case '\n':
      emit(true);
      break;
    case '\r':
      toCells();
      col_ = 0;
      break;
    case '\b':
      toCells();
      if (col_ > 0) {
        --col_;
      }
      break;
    case '\t':
      if (inCells_) {
        put(c);
      } else {
        plain_ += c;
      }
      break;
    default:
      break;  // a bell, a shift: nothing a line shows
  }
}

void LineCleaner::sequence(char final) {
  if (final == 'm') {
    if (colour_) {
      (inCells_ ? pending_ : plain_) += seq_;  // colours apply to what follows
    }
    return;
  }
  if (final == 'K' && seq_.size() <= 4) {
    // ESC[K, ESC[0K, ESC[1K, ESC[2K: erase within the line.
    const char how = seq_.size() == 4 ? seq_[2] : '0';
    toCells();
    erase(how - '0');
  }
  // Anything else moves the cursor off the line, clears the screen,
  // switches screens or modes: taken out.
}

void LineCleaner::erase(int how) {
  if (how == 0) {
    if (col_ < cells_.size()) {
      cells_.resize(col_);
    }
  } else if (how == 1 || how == 2) {
    const std::size_t upto =
        how == 2 ? cells_.size() : (col_ < cells_.size() ? col_ + 1 : cells_.size());
    for (std::size_t k = 0; k < upto; ++k) {
      cells_[k] = Cell{0, 1, {' '}};
    }
    if (how == 2) {
      cells_.resize(col_ < cells_.size() ? col_ : cells_.size());
    }
  }
}

bool LineCleaner::emit(bool newline) {
  std::string l;
  if (!inCells_) {
    l.swap(plain_);
  }
  for (const Cell& c : cells_) {
    l += sgrs_[c.sgr];
    l.append(c.bytes, c.n);
  }
  l += pending_;
  if (newline) {
    l += '\n';
  }
  cells_.clear();
  sgrs_.resize(1);
  pending_.clear();
  plain_.clear();
  inCells_ = false;
  col_ = 0;
  if (!l.empty() && !out_(arg_, l.data(), l.size())) {
    failed_ = true;
  }
  return !failed_;
}

bool LineCleaner::end() {
  if (failed_) {
    return false;
  }
  if (cells_.empty() && pending_.empty() && plain_.empty()) {
    return true;
  }
  return emit(false);
}

}  // namespace vornel::cli
