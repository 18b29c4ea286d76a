// The input events waiting to be read, bounded as the PC's keyboard buffer was: what comes
// while the queue is full is dropped, so no amount of input costs more memory than this,
// and the dialog answers the keys that come after a flood once it has read the few before.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "core/pc_keys.h"

namespace nuva {

// The most keys and mouse events that wait to be read. The PC's buffer held 15 keys typed
// ahead of a busy program; a terminal hands its keys over in batches instead (the repeats of a
// key held down while a link stalls come in one read, tmux and screen pass on what they held
// back), so the bound is a few seconds of a held key's repeats: 256 events, 4 KiB.
inline constexpr std::size_t kKeyQueueLength = 256;

class KeyQueue {
 public:
  // Adds `event` at the back. A key or mouse event is dropped (false) once kKeyQueueLength of
  // them wait. A change of the window is always kept, once in a row, since the picture must be
  // painted whole again after it.
  bool Push(const InputEvent& event) {
    if (event.kind == InputKind::kResize) {
      if (size_ > 0 && At(size_ - 1).kind == InputKind::kResize) return true;
      if (size_ == events_.size()) return false;  // cannot happen: keys leave one slot free
    } else if (size_ >= kKeyQueueLength) {
      return false;
    }
    At(size_) = event;
    ++size_;
    return true;
  }
  // The oldest event, taken out; nothing when none waits.
  std::optional<InputEvent> Pop() {
    if (size_ == 0) return std::nullopt;
    const InputEvent event = At(0);
    head_ = (head_ + 1) % events_.size();
    --size_;
    return event;
  }
  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }

 private:
  InputEvent& At(std::size_t k) { return events_[(head_ + k) % events_.size()].event; }

  // A slot is left unset until an event is put in it, so that a new queue writes none of its
  // 4 KiB: the program's first picture waits for no key.
  union Slot {
    Slot() {}
    InputEvent event;
  };
  std::array<Slot, kKeyQueueLength + 1> events_;  // one slot more, for a change of window
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace nuva
