// Music, frame timer and sync dispatch.
#include "demo/music_sync.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "demo/part_table.h"
#include "demo/sequencer.h"
#include "display/output_driver.h"
#include "platform/music.h"
#include "services/fatal.h"

namespace {

// Connects the music library and the tick timer to the show. start_music loads the module and
// play_music starts it and hooks sync_callback, which just records the newest code and bumps a
// counter; dispatch_sync later compares that counter with the last one handled and looks the code
// up in a table to start, cue, switch or stop a part. The timer advances the counters that
// wait_frame waits on. music_state remembers what is open or running, so that the normal and the
// failure shutdown know what is left to close.
struct MusicState {
  MusicModule* module;
  MusicPlay* play;
  OutputDriver* driver;
  bool library_open;  // from start_music until the library is closed
  uint32_t timer;     // the running frame timer, 0 when none
};

MusicState music_state = {nullptr, nullptr, nullptr, false, 0};

void close_library() {
  music_state.library_open = false;
  music_state.module = nullptr;
  music_state.play = nullptr;
}

struct SyncEntry {
  uint8_t code;
  SyncAction action;
};

// In these rows the digit is the code's high four bits: 0x34 sends cue 1 to part 3. The cue number
// need not follow the low digit, since 0x33 sends cue 2.
constexpr SyncEntry SYNC_ENTRIES[] = {
    {0x00, {SYNC_START, 0x0, 0}},  {0x01, {SYNC_CURRENT_COUNT, 0x0, 0}},
    {0x03, {SYNC_CUE, 0x0, 1}},    {0x04, {SYNC_CUE, 0x0, 2}},
    {0x05, {SYNC_CUE, 0x0, 3}},    {0x06, {SYNC_CUE, 0x0, 4}},
    {0x07, {SYNC_CUE, 0x0, 5}},    {0x10, {SYNC_START, 0x1, 0}},
    {0x11, {SYNC_CURRENT_COUNT, 0x1, 0}}, {0x12, {SYNC_STOP, 0x1, 0}},
    {0x13, {SYNC_CUE, 0x1, 1}},    {0x20, {SYNC_START, 0x2, 0}},
    {0x21, {SYNC_CURRENT, 0x2, 0}}, {0x22, {SYNC_STOP, 0x2, 0}},
    {0x23, {SYNC_CUE, 0x2, 1}},    {0x30, {SYNC_START, 0x3, 0}},
    {0x31, {SYNC_CURRENT, 0x3, 0}}, {0x32, {SYNC_STOP, 0x3, 0}},
    {0x33, {SYNC_CUE, 0x3, 2}},    {0x34, {SYNC_CUE, 0x3, 1}},
    {0x40, {SYNC_START, 0x4, 0}},  {0x41, {SYNC_CURRENT, 0x4, 0}},
    {0x42, {SYNC_STOP, 0x4, 0}},   {0x43, {SYNC_CUE, 0x4, 1}},
    {0x44, {SYNC_CUE, 0x4, 2}},    {0x50, {SYNC_START, 0x5, 0}},
    {0x51, {SYNC_CURRENT, 0x5, 0}}, {0x52, {SYNC_STOP, 0x5, 0}},
    {0x53, {SYNC_CUE, 0x5, 1}},    {0x60, {SYNC_START, 0x6, 0}},
    {0x61, {SYNC_CURRENT, 0x6, 0}}, {0x62, {SYNC_STOP, 0x6, 0}},
    {0x63, {SYNC_CUE, 0x6, 1}},    {0x64, {SYNC_CUE, 0x6, 2}},
    {0x65, {SYNC_CUE, 0x6, 3}},    {0x66, {SYNC_CUE, 0x6, 4}},
    {0x70, {SYNC_START, 0x7, 0}},  {0x71, {SYNC_CURRENT, 0x7, 0}},
    {0x72, {SYNC_STOP, 0x7, 0}},   {0x80, {SYNC_START, 0x8, 0}},
    {0x81, {SYNC_CURRENT, 0x8, 0}}, {0x82, {SYNC_STOP, 0x8, 0}},
    {0x90, {SYNC_START, 0x9, 0}},  {0x91, {SYNC_CURRENT, 0x9, 0}},
    {0x92, {SYNC_STOP, 0x9, 0}},   {0x93, {SYNC_CUE, 0x9, 1}},
    {0xA0, {SYNC_START, 0xA, 0}},  {0xA1, {SYNC_CURRENT, 0xA, 0}},
    {0xA2, {SYNC_STOP, 0xA, 0}},   {0xB0, {SYNC_START, 0xB, 0}},
    {0xB1, {SYNC_CURRENT, 0xB, 0}}, {0xB2, {SYNC_STOP, 0xB, 0}},
    {0xC0, {SYNC_START_LAST, 0xC, 0}}, {0xC1, {SYNC_CURRENT, 0xC, 0}},
    {0xC2, {SYNC_STOP, 0xC, 0}},   {0xC4, {SYNC_CUE, 0xC, 1}},
};

constexpr std::array<SyncAction, 256> make_dispatch_table() {
  std::array<SyncAction, 256> table{};
  // Codes without a row, such as 0x02, keep the zeroed entry, whose kind is SYNC_NOTHING.
  for (const SyncEntry& entry : SYNC_ENTRIES) table[entry.code] = entry.action;
  return table;
}

constexpr std::array<SyncAction, 256> DISPATCH = make_dispatch_table();

}  // namespace

void music_set_driver(OutputDriver* driver) { music_state.driver = driver; }

SyncAction sync_action(uint32_t code) {
  if (code > 0xFF) return {SYNC_NOTHING, 0, 0};
  return DISPATCH[code];
}

void music_failure() {
  // A failure can come before the context has its driver, so the one given to music_set_driver is
  // tried first.
  OutputDriver* driver = music_state.driver ? music_state.driver : demo_context.driver;
  if (driver) driver->close();
  // The error text is fetched while the library is still open.
  std::printf("MIDAS error: %s\n", music->get_error_message(music->get_last_error()));
  music->close();
  // Clears library_open before the exit, so a later close_music returns at once instead of closing
  // the library twice.
  close_library();
  fatal_exit(1);
}

void start_music(const char* module_name) {
  music->startup();
  // Set before init and loading, so close_music also closes a library that got only part of the
  // way.
  music_state.library_open = true;
  // There is no module instance handle here; the library ignores the value.
  music->set_option(6, 1);
  music->set_option(5, 0);
  std::printf("Initializing MIDAS\n");
  if (!music->init()) music_failure();
  std::printf("Loading module\n");
  music_state.module = music->load_module(module_name);
  if (!music_state.module) music_failure();
}

void play_music() {
  music_state.play = music->play_module(music_state.module, 1);
  if (!music_state.play) music_failure();
  if (!music->set_music_sync_callback(music_state.play, sync_callback)) music_failure();
}

int start_timer(TimerCallback callback, uint32_t* identifier) {
  std::printf("\nChecking timers!\n");
  if (mmtimer->get_system_time() != 0) {
    std::printf("\nGetSystemTime!\n");
    return 0;
  }
  if (mmtimer->get_dev_caps() != 0) {
    std::printf("\nGetDevCaps\n");
    return 0;
  }
  uint32_t id = mmtimer->set_event(14, 7, callback, 0, 1);
  // The timer thread reads the identifier while we store it.
  std::atomic_ref<uint32_t>(*identifier).store(id);
  music_state.timer = id;
  if (id == 0) {
    std::printf("\nUnable to install timer!\n");
    return 0;
  }
  std::printf("Timers ok\n");
  return 1;
}

void timer_callback(uint32_t id, uintptr_t) {
  // The timer may fire before start_timer has stored its id; such ticks do not match and are not
  // counted.
  if (id != std::atomic_ref<uint32_t>(demo_context.timer_id).load()) return;
  // The clock goes first, so a waiter that sees the new count sees the new
  // clock too. Both are single 32-bit stores; only this thread writes them.
  demo_context.frame_clock.store(demo_context.frame_clock.load(std::memory_order_relaxed) + 1.0f);
  demo_context.frame_count.store(demo_context.frame_count.load(std::memory_order_relaxed) + 1);
}

void rewind_music() { music->set_position(music_state.play, 0); }

void poll_music() {
  if (!music->poll()) music_failure();
}

void sync_callback(uint32_t code, uint32_t, uint32_t) {
  // Codes are not queued: if two arrive between passes, the count rises by 2 and just the second
  // code is left to act on.
  demo_context.synchro_count += 1;
  demo_context.sync_code = code;
}

void dispatch_sync() {
  DemoContext* context = &demo_context;
  // Compares counts, not codes, so the same code sent twice in separate passes acts twice.
  if (context->synchro_count == context->sync_handled) return;
  context->sync_handled = context->synchro_count;
  const ShowObserver* observer = sequencer_observer();
  // Runs before the lookup, so the observer also hears of codes that do nothing.
  if (observer && observer->code_acted) observer->code_acted(context->sync_code);
  SyncAction action = sync_action(context->sync_code);
  if (action.kind == SYNC_NOTHING) return;
  // The digits in the table end at 0xC, so they stay within the thirteen parts.
  DemoPart* part = part_table[action.digit];
  switch (action.kind) {
    case SYNC_START:
      if (part->start) part->start(context);
      break;
    case SYNC_START_LAST:
      if (part->start) part->start(context);
      context->last_part = 1;
      break;
    case SYNC_CURRENT: make_current(part); break;
    case SYNC_CURRENT_COUNT:
      make_current(part);
      context->count += 1;
      break;
    case SYNC_STOP: stop_current(); break;
    case SYNC_CUE:
      if (part->event) part->event(context, action.cue);
      break;
    default: break;
  }
}

void wait_frame() {
  // Read once, so the begin and the end of a wait go to the same observer.
  const ShowObserver* observer = sequencer_observer();
  if (observer && observer->wait_begin) observer->wait_begin();
  // The timer's own wait: the native one sleeps until the timer thread has
  // counted the tick, the virtual one advances the clock.
  mmtimer->wait(&demo_context.frame_count, demo_context.frame_count.load());
  if (observer && observer->wait_end) observer->wait_end();
}

void stop_music() {
  mmtimer->kill_event(demo_context.timer_id);
  // Zero tells stop_timer_and_music that there is no timer left to kill.
  music_state.timer = 0;
  std::printf("Closing MIDAS\n");
  // The module is stopped before it is freed, and freed before the library closes.
  if (!music->stop_module(music_state.play)) music_failure();
  if (!music->free_module(music_state.module)) music_failure();
  if (!music->close()) music_failure();
  close_library();
}

void close_music() {
  if (!music_state.library_open) return;
  music->close();
  close_library();
}

void stop_timer_and_music() {
  // Both steps check their own flag, so calling this twice, or before anything has started, does
  // nothing more.
  if (music_state.timer) mmtimer->kill_event(music_state.timer);
  music_state.timer = 0;
  close_music();
}
