// The call index's building (callindex.h): a rebuild from the registry list as it stands, and
// the entries appended since, indexed on.
#include "framework/callindex.h"

#include <utility>

namespace fw {

// Linear probing from the hash's low bits to the first empty slot. extend() keeps the table at
// most half full, so an empty slot is always reached.
void CallIndex::place(std::uint64_t h, std::uint32_t winner) {
  std::size_t i = h & mask_;
  while (slots_[i].winner) i = (i + 1) & mask_;
  slots_[i] = Slot{tagOf(h), winner};
}

void CallIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  // Doubling keeps the size a power of two, so mask_ (size minus one) picks the low bits. The
  // first growth gives 64 slots.
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  mask_ = slots_.size() - 1;
  // Each winner is placed again, numbered as its index plus one, because 0 marks an empty slot.
  for (std::size_t i = 0; i < winners_.size(); ++i)
    place(callhash::entryHash(winners_[i].server, winners_[i].address()), static_cast<std::uint32_t>(i + 1));
}

void CallIndex::rebuild(const rt::ListPtr& list) {
  last_ = nullptr;
  for (Winner& winner : winners_)
    if (winner.call) rt::release(std::move(winner.call));
  // While a Running guard lives, the old winners are moved aside rather than destroyed.
  if (running_) dropped_.push_back(std::move(winners_));
  winners_.clear();
  // The slot count is kept and only the contents are cleared.
  slots_.assign(slots_.size(), Slot{});
  of_ = list;
  of_->items.watch(rt::Items::kWatchChanges);
  indexed_ = 0;
  stampSeen_ = rt::stamp();
}

void CallIndex::extend() {
  const rt::Items& items = of_->items;
  for (; indexed_ < items.size(); ++indexed_) {
    const rt::Value& e = items[indexed_];
    if (!e.isList()) continue;
    e.list()->items.watch(rt::Items::kWatchAppends);
    const rt::Value* server = field(e, kEntryServer);
    // server != server rejects NaN, which the scan never matches.
    if (!wellFormed(e) || !server->isNumber() || server->number() != server->number()) continue;
    std::string_view address = rt::trimmedView(field(e, kEntryAddress)->text());
    // The first entry for a server and address wins.
    if (lookUp(server->number(), address)) continue;
    Winner& w = winners_.emplace_back();
    // pos is one-based: the entry at index 0 gets pos 1.
    w.pos = indexed_ + 1;
    w.server = server->number();
    w.setAddress(rt::upperAZ(std::string(address)));
    // grow() re-places every winner, w included. For example, the 33rd winner with 64 slots gives
    // 66 > 64, so the table grows to 128.
    if (winners_.size() * 2 > slots_.size()) grow();
    else place(callhash::entryHash(w.server, w.address()), static_cast<std::uint32_t>(winners_.size()));
  }
}

}  // namespace fw
