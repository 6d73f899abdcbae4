// The sequencer loop.
#include "demo/sequencer.h"

#include "demo/music_sync.h"
#include "display/output_driver.h"

// Runs the show on one shared context. Each pass presents the picture, runs the current part's
// update and frame, polls the music, dispatches a new sync code and reads the keys. A part made
// current during dispatch therefore first runs in the next pass.
DemoContext demo_context;
DemoPart* current_part = nullptr;

namespace {

struct SequencerState {
  const ShowObserver* observer;
};

SequencerState sequencer = {nullptr};

}  // namespace

void make_current(DemoPart* part) {
  current_part = part;
  demo_context.part_control = 1;
}

void stop_current() { demo_context.part_control = 0; }

void sequencer_observe(const ShowObserver* observer) { sequencer.observer = observer; }

const ShowObserver* sequencer_observer() { return sequencer.observer; }

void run_show() {
  DemoContext* context = &demo_context;
  int end = 0;
  for (;;) {
    OutputDriver* driver = context->driver;
    driver->present();
    if (context->part_control == 1 && current_part) {
      DemoPart* part = current_part;
      const ShowObserver* observer = sequencer.observer;
      if (observer && observer->part_begin) observer->part_begin(part);
      if (part->update) part->update(context);
      int result = part->frame ? part->frame(context) : 0;
      if (observer && observer->part_end) observer->part_end(part);
      // A part without a frame gives 0 and ends here at once. Its end closes the show just when
      // last_part is 1.
      if (result != 1) {
        current_part = nullptr;
        context->part_control = 0;
        if (context->last_part == 1) end = 1;
      }
    }
    poll_music();
    dispatch_sync();
    // Every waiting key is read, also after an Escape.
    while (driver->key_hit()) {
      int key = driver->read_key() & 0xFF;
      if (key == 27)
        end = 1;
      else if (key == 32)
        sync_callback(0, 0, 0);  // as if the music had sent code 0
    }
    // Tested last, so music and keys are still handled in the final pass.
    if (end) return;
  }
}
