// Start-up, command line and shutdown.
#include "demo/startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "demo/music_sync.h"
#include "demo/part_table.h"
#include "demo/sequencer.h"
#include "services/alloc.h"
#include "services/fatal.h"
#include "services/sine_table.h"

namespace {

// Runs the program from command line to closing statistics. The options pick one output driver,
// demo_init sets up that driver and the music and fills in the shared context, and the parts load
// before the display opens. Music and timer then start, and run_show keeps control until the show
// ends. Most failures print a message and leave through fatal_exit, which after demo_init's first
// step also stops the timer and the music. The order matters: parts are handed the context, so its
// driver and wait function must be in place before loading.
constexpr int WORKDIR_BUFFER = 128;

struct StartupState {
  OutputDriver* gdi;
  OutputDriver* dx7;
};

StartupState startup = {nullptr, nullptr};

// A null entry means no replacement was installed, so the real driver is used.
OutputDriver* gdi_record() { return startup.gdi ? startup.gdi : &gdi_driver; }
OutputDriver* dx7_record() { return startup.dx7 ? startup.dx7 : &dx7_driver; }

[[noreturn]] void usage() {
  std::printf("usage: velmoqra -<option>\n\n");
  std::printf("Options:\n");
  std::printf("  -gdi      : Run on windows GDI (should work on all machines)\n");
  std::printf("  -dx7      : Use DirectX 7 as output\n");
  std::printf("  -info     : small info screen.\n");
  std::printf("  -help     : this screen.\n");
  fatal_exit(1);
}

[[noreturn]] void information() {
  std::printf(" <-> Velmora Win32 by Ulvan <->\n\n");
  std::printf("[*] Graphics by Dravet\n");
  std::printf("[*] Music by Quelorin\n");
  std::printf("[*] Coding by Tamsk & Falvern\n");
  std::printf("- We are using midas! \n\n");
  std::printf("velmora -help  (command line options)\n\n");
  std::printf("------------------------------------------------------\n");
  std::printf("-dx7 is default, use -gdi only if not working since its darn slow\n\n");
  std::printf("Dont take it to serious, we did because we dont have dos-demo-capable machines\n");
  std::printf("\n");
  fatal_exit(1);
}

void print_workdir() {
  // Holds 127 characters and the terminator; getcwd reports a longer path as ERANGE instead of
  // cutting it.
  char path[WORKDIR_BUFFER];
  if (getcwd(path, sizeof path)) {
    std::printf("workdir: %s\n", path);
  } else if (errno == ERANGE) {
    // The path does not fit the buffer: say so rather than print a part of it.
    std::printf("workdir: (longer than %d characters)\n", WORKDIR_BUFFER - 1);
  } else {
    std::printf("workdir: (unknown)\n");
  }
}

// Takes the digits of part_load_order in turn as indices into part_table, so the loading order is
// independent of the table's order. The first part that fails ends the program.
void load_parts(DemoContext* context) {
  for (int digit : part_load_order) {
    DemoPart* part = part_table[digit];
    // Only a result of exactly 1 counts as loaded; a part without a load function gets 0 and is
    // reported as a failure.
    int result = part->load ? part->load(context) : 0;
    if (result != 1) {
      std::printf("\n[ERROR] %s, Failed during startup!\n", part->name);
      std::printf("Corrupt datafile or file missing in archive!\n");
      fatal_exit(1);
    }
    std::printf(".");
    // The dot has no newline, so buffered output would hold it back until later.
    std::fflush(stdout);
  }
}

void print_statistics(const DemoContext* context) {
  std::printf("Partcontrol.: %i\n", context->part_control);
  std::printf("Count.......: %i\n", context->count);
  std::printf("Synchrocount: %i\n", context->synchro_count);
  std::printf("Signal......: %i\n", context->signal);
  std::printf("Framec......: %f\n", double(context->frame_clock.load()));
  std::printf("Framecount..: %i\n", context->frame_count.load());
  // Whole kilobytes, rounded down: a peak of 2047 bytes prints as 1 kb.
  std::printf("Mem used %i kb in %i blocks\n", mem_peak_bytes() / 1024, mem_peak_blocks());
  std::printf("Mem leak %i kb in %i blocks\n", mem_live_bytes() / 1024, mem_live_blocks());
  std::printf("Start at: %i\n", 0);
}

}  // namespace

void demo_set_drivers(OutputDriver* gdi, OutputDriver* dx7) {
  startup.gdi = gdi;
  startup.dx7 = dx7;
}

void demo_init(OutputDriver* driver) {
  DemoContext* context = &demo_context;
  // From here on a fatal end stops the timer and the music before exit.
  set_fatal_cleanup(stop_timer_and_music);
  if (!build_sine_table()) {
    // As the fatal allocator ends on exhausted memory.
    std::fprintf(stderr, "[!] Fatal memory allocation failure!\n");
    fatal_exit(-1);
  }
  music_set_driver(driver);
  if (!driver->setup()) {
    std::printf("Driver setup failed(%s)\n", driver->error_text());
    fatal_exit(1);
  }
  start_music(MODULE_NAME);
  // Set before load_parts runs, because each part's load function receives this context.
  context->wait_frame = wait_frame;
  context->driver = driver;
}

int demo_main(int argc, char** argv) {
  std::printf("Velmora by Ulvan, Win32 Version.\n");
  std::printf("First released at %s %d, re-released at %s %d.\n", RELEASE_EVENT, RELEASE_YEAR,
              RERELEASE_EVENT, RERELEASE_YEAR);
  std::printf("Dont take it to serious, we did because we dont have dos-demo capable machines\n");

  OutputDriver* driver = dx7_record();
  for (int i = 1; i < argc; i++) {
    // A null argument is read as an empty one, which has no leading dash or slash and so ends in
    // the usage screen.
    const char* argument = argv[i] ? argv[i] : "";
    std::printf("%i, %s\n", i, argument);
    if (argument[0] != '-' && argument[0] != '/') {
      std::printf("%s - Unknown option!\n", argument);
      usage();
    }
    // Dash and slash are equal, so /gdi works like -gdi. The loop goes on after a driver option,
    // and the last one given wins: -gdi -dx7 selects dx7.
    const char* word = argument + 1;
    if (std::strcmp(word, "gdi") == 0) {
      driver = gdi_record();
    } else if (std::strcmp(word, "dx7") == 0) {
      driver = dx7_record();
    } else if (std::strcmp(word, "h") == 0 || std::strcmp(word, "?") == 0) {
      usage();
    } else if (std::strcmp(word, "info") == 0) {
      information();
    } else {
      std::printf("%s - Unknown option!\n", word);
      usage();
    }
  }

  std::printf("demo_init\n");
  demo_init(driver);
  DemoContext* context = &demo_context;

  print_workdir();
  std::printf("loading data\n");
  std::printf("[LOADING] ");
  load_parts(context);

  // Opened only after every part has loaded, so a missing data file is reported before any window
  // appears.
  if (!driver->open(640, 480, 0)) {
    std::printf("[!] Error: Unable to initilize %s.(%s)\n", driver->name, driver->error_text());
    // No show without a display: a failure, with the music library closed.
    close_music();
    fatal_exit(1);
  }
  play_music();
  if (!start_timer(timer_callback, &context->timer_id)) {
    // The display is closed before the message is printed, so the text is not left behind a
    // full-screen picture.
    driver->close();
    std::printf("Unable to detect & create timers!\n");
    fatal_exit(1);
  }
  rewind_music();
  std::printf("Running demo\n");
  // The show runs for minutes: let a piped log see how far start-up got.
  std::fflush(stdout);
  run_show();

  stop_music();
  driver->close();
  print_statistics(context);
  std::printf("Velmora by Ulvan, released at %s %d.\n", RELEASE_EVENT, RELEASE_YEAR);
  std::fflush(stdout);
  return 0;
}
