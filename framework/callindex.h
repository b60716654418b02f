// QX_CALLR's call index: for the registry list (QX_RESISTANCES), the entry a scan from the first
// would find for each server and address (trimmed, case-blind), kept valid by the call path's
// stamp (platform/runtime/stamp.h, which states what makes it stale). With each winner it keeps
// what calling it again needs: the compiled call text, its procedure and literal arguments.
//
//   entry fields, field(), wellFormed()   how a registry entry is read, never as a write
//   tail(), upperWord(), entryHash()      a server and an address hashed eight bytes at a time
//   CallIndex::Winner                     one (server, address) and what its call needs
//   CallIndex::again(), find()            the lookups; rebuild(), extend() in callindex.cpp
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/check.h"
#include "platform/runtime/compiler.h"
#include "platform/runtime/stamp.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/value.h"

namespace fw {

// Fields of a resistance function entry: {server, call text, address}.
inline constexpr std::size_t kEntryServer = 1, kEntryCall = 2, kEntryAddress = 3;

// Reads that never count as writes of a watched list.
inline const rt::Value* field(const rt::Value& record, std::size_t n) {
  return record.isList() ? record.list()->peek(n) : nullptr;
}

inline bool wellFormed(const rt::Value& entry) {
  const rt::Value* address = field(entry, kEntryAddress);
  return address && address->isText();
}

namespace callhash {

// The last n (< 8) bytes of s, as a word of n bytes loaded there would hold them: a whole word
// read ending at the same place and shifted, never a store of a few bytes read back.
inline std::uint64_t tail(std::string_view s, std::size_t n) {
  if (s.size() >= 8) return rt::loadWord(s.data() + s.size() - 8) >> (8 * (8 - n));
  std::uint64_t w = 0;
  for (std::size_t k = 0; k < n; ++k) w |= std::uint64_t(static_cast<unsigned char>(s[s.size() - n + k])) << (8 * k);
  return w;
}

// Eight bytes at a time, letters a to z upper-cased in place.
inline std::uint64_t upperWord(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  std::uint64_t low7 = w & ~high;
  std::uint64_t fromA = low7 + (0x80 - 'a') * ones;      // high bit: byte >= 'a'
  std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * ones;  // high bit: byte > 'z'
  std::uint64_t lower = fromA & ~pastZ & ~w & high;      // bytes of 128 and more stay
  return w ^ (lower >> 2);
}

inline std::uint64_t mix(std::uint64_t h, std::uint64_t w) { return (h ^ w) * 0xFF51AFD7ED558CCDull; }

// Of a server number and an address, the address case-blind; never 0.
inline std::uint64_t entryHash(double server, std::string_view s) {
  if (server == 0) server = 0;  // -0 and 0 are one server
  std::uint64_t bits;
  std::memcpy(&bits, &server, 8);
  std::uint64_t h = mix(0x9E3779B97F4A7C15ull ^ s.size(), bits);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) h = mix(h, upperWord(rt::loadWord(s.data() + i)));
  if (i < s.size()) h = mix(h, upperWord(tail(s, s.size() - i)));
  // Every bit into the low ones, which pick the slot.
  h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h ? h : 1;
}

// a as it is, b already upper-cased.
inline bool caseBlindEqual(std::string_view a, std::string_view upperB) {
  if (a.size() != upperB.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8)
    if (upperWord(rt::loadWord(a.data() + i)) != rt::loadWord(upperB.data() + i)) return false;
  if (i < a.size()) return upperWord(tail(a, a.size() - i)) == tail(upperB, a.size() - i);
  return true;
}

}  // namespace callhash

// The winner of QX_CALLR's scan, per (server, address trimmed and case-blind), for the registry
// list it was built from. Its lists are watched: any write into the registry list or into an
// entry it has seen moves the stamp, and the index starts again from the list as it stands, so
// it always gives the scan's answer; a list that only grew is indexed from where the index
// stopped. A rebuild drops every winner and what it kept.
class CallIndex {
 public:
  // The key first and what a kept call needs next, so that finding it and calling it touches
  // as little memory as can be.
  struct Winner {
    static constexpr std::size_t kKeyRoom = 36;
    // Found by: the server and the address trimmed and upper-cased, here when it fits, else in
    // longKey.
    double server = 0;
    std::uint32_t length = 0;
    char shortKey[kKeyRoom] = {};
    // When the call text is a call whose arguments are all literals: its procedure, for the
    // stamp fnStamp, and those arguments.
    rt::ProcFn fn = nullptr;  // set only with the tree
    std::uint64_t fnStamp = 0;
    rt::Args args;
    rt::ExprPtr call;  // compiled call text, once called without arguments
    std::size_t pos = 0;
    std::string longKey;
    // Once called with arguments: whether the call text is a name and "()", and the name.
    bool plainKnown = false;
    std::string plainName;

    std::string_view address() const {
      return length <= kKeyRoom ? std::string_view(shortKey, length) : std::string_view(longKey);
    }
    void setAddress(const std::string& upper) {
      length = static_cast<std::uint32_t>(upper.size());
      if (upper.size() <= kKeyRoom) std::memcpy(shortKey, upper.data(), upper.size());
      else longKey = upper;
    }
    // fn and args for the stamp as it stands; the call text compiled already.
    void noteKnownCall() {
      if (fnStamp == rt::stamp()) return;
      fn = rt::knownCall(call, &args);
      fnStamp = rt::stamp();
    }
  };

  // The winner for the address asked for last, when `whole` is that address as it was given,
  // without arguments, and the index still holds; else nullptr.
  Winner* again(const rt::Value& registry, const rt::Value& as, std::string_view whole) {
    if (!last_ || registry.list() != of_ || rt::stamp() != stampSeen_ || !as.isNumber()) return nullptr;
    // No write into the list since the stamp was seen: it has not shrunk below the part indexed.
    QX_ASSERT(of_->size() >= indexed_ && last_->pos >= 1 && last_->pos <= indexed_);
    return lastServer_ == as.number() && rt::sameBytes(lastAddress_, whole) ? last_ : nullptr;
  }

  // While a procedure runs on a winner's arguments, the winners a rebuild drops are kept.
  class Running {
   public:
    explicit Running(CallIndex& index) : index_(index) { ++index_.running_; }
    ~Running() {
      if (--index_.running_ == 0) index_.dropped_.clear();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    CallIndex& index_;
  };

  // The winner for the server and the address (without arguments) in the registry list as it
  // stands; nullptr when no entry matches.
  Winner* find(const rt::Value& registry, const rt::Value& as, std::string_view address) {
    const rt::ListPtr& list = registry.list();
    if (!list || !as.isNumber()) return nullptr;
    if (list != of_ || rt::stamp() != stampSeen_ || list->size() < indexed_) rebuild(list);
    if (list->size() > indexed_) extend();
    QX_ASSERT(of_ == list && indexed_ == list->size() && stampSeen_ == rt::stamp());
    if (last_ && lastServer_ == as.number() && rt::sameBytes(lastAddress_, address)) return last_;
    Winner* w = lookUp(as.number(), rt::trimmedView(address));
    if (!w) return nullptr;
    QX_ASSERT(w->pos >= 1 && w->pos <= indexed_);
    last_ = w;
    lastServer_ = as.number();
    lastAddress_.assign(address);
    return last_;
  }

 private:
  // Open addressing over a power of two, at most half full: a slot holds the high half of the
  // hash and the winner's number plus one (0: empty), so that a miss costs one probe of 8 bytes.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t winner = 0;
  };

  static std::uint32_t tagOf(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

  Winner* lookUp(double server, std::string_view address) {
    if (slots_.empty()) return nullptr;
    std::uint64_t h = callhash::entryHash(server, address);
    std::uint32_t tag = tagOf(h);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.winner) return nullptr;
      if (s.tag != tag) continue;
      Winner& w = winners_[s.winner - 1];
      // A NaN server is never equal: never found, as in the scan.
      if (w.server == server && callhash::caseBlindEqual(address, w.address())) return &w;
    }
  }

  void place(std::uint64_t h, std::uint32_t winner);
  void grow();
  void rebuild(const rt::ListPtr& list);
  void extend();

  rt::ListPtr of_;  // held, so that no other list takes its place unseen
  std::size_t indexed_ = 0;
  std::uint64_t stampSeen_ = 0;
  std::deque<Winner> winners_;  // a deque: a winner stays where it is while others are added
  int running_ = 0;
  std::vector<std::deque<Winner>> dropped_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  Winner* last_ = nullptr;
  double lastServer_ = 0;
  std::string lastAddress_;
};

}  // namespace fw
