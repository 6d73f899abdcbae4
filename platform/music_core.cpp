// The music backends' shared machinery.
#include "platform/music_core.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Indexed directly by error code in music_error_text, so the order of the texts must follow the
// order of the codes.
const char* const MUSIC_ERROR_TEXTS[MUSIC_ERROR_COUNT] = {
    "no error",
    "call in the wrong state",
    "not a handle of the music library",
    "invalid argument",
    "the module file cannot be read",
    "the file is not a module",
    "the module is damaged",
    "the decoder refused the module",
    "out of memory",
    "the WAV file cannot be written",
    "injected failure",
};

// Reads a whole regular file; on failure fills why with the cause.
bool read_whole_file(const char* path, std::vector<uint8_t>* bytes, char* why, size_t why_size) {
  // Opened without blocking and checked before the first read: a FIFO in
  // place of the module would otherwise hold the open for ever.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    std::snprintf(why, why_size, "%s", std::strerror(errno));
    return false;
  }
  struct stat st;
  bool ok = false;
  int flags = -1;
  if (fstat(fd, &st) != 0) {
    std::snprintf(why, why_size, "%s", std::strerror(errno));
  } else if (S_ISDIR(st.st_mode)) {
    std::snprintf(why, why_size, "it is a directory");
  } else if (!S_ISREG(st.st_mode)) {
    // Pipes, devices and sockets end here, before anything is read from them.
    std::snprintf(why, why_size, "it is not a regular file");
  } else if (st.st_size > XM_MAX_FILE_BYTES) {
    // Checked before the buffer is sized, so an oversized file costs no memory.
    std::snprintf(why, why_size, "it is %lld bytes long, more than the %lld a module may have",
                  (long long)st.st_size, XM_MAX_FILE_BYTES);
  } else if ((flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Non-blocking mode was wanted for the open alone; it is cleared again before the reads, and
    // failing to do so fails the load.
    std::snprintf(why, why_size, "%s", std::strerror(errno));
  } else {
    try {
      // If this throws, ok is still false, so the handler only has to supply the reason. An empty
      // file passes with no bytes, and xm_read then judges it.
      bytes->resize(size_t(st.st_size));
      size_t done = 0;
      ok = true;
      while (done < bytes->size()) {
        ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
        // A read interrupted by a signal is repeated; a short read just moves done forward. Zero
        // bytes before the expected size means that the file shrank after fstat.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          std::snprintf(why, why_size, "%s", n < 0 ? std::strerror(errno) : "it ended early");
          ok = false;
          break;
        }
        done += size_t(n);
      }
    } catch (const std::bad_alloc&) {
      std::snprintf(why, why_size, "out of memory for %lld bytes", (long long)st.st_size);
    }
  }
  close(fd);
  return ok;
}

// The decoder for a module's bytes. No dither, so that two renders of the
// same module are the same bytes; the library's log messages are dropped,
// the console belongs to the show.
MusicDecoded decode(const std::vector<uint8_t>& bytes) {
  const openmpt_module_initial_ctl ctls[] = {{"dither", "0"}, {nullptr, nullptr}};
  int error = 0;
  const char* error_message = nullptr;
  openmpt_module* decoder = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_store,
      nullptr, &error, &error_message, ctls);
  MusicDecoded decoded = {decoder, decoder ? "" : (error_message ? error_message : "no reason given")};
  // The message was copied into decoded above, so the library's string can be released here; it
  // may be null after a success.
  openmpt_free_string(error_message);
  return decoded;
}

// Waits for a background decoding, if one runs, and keeps its decoder.
MusicDecoded finish_decoding(MusicModule* module) {
  // get() leaves the future invalid, so the result is collected once and stored in the module.
  // Later calls skip this branch and return the stored decoder or refusal without waiting.
  if (module->decoding.valid()) {
    MusicDecoded decoded = module->decoding.get();
    module->decoder = decoded.decoder;
    module->refusal = decoded.refusal;
  }
  return {module->decoder, module->refusal};
}

}  // namespace

// Records the code and its formatted cause, cut to the size of the message buffer. It returns 0,
// the failure value of the int calls, so that they can write "return music_fail(...)". No argument
// may point into core->message, which is being overwritten.
int music_fail(MusicCore* core, int code, const char* format, ...) {
  core->last_error = code;
  va_list args;
  va_start(args, format);
  std::vsnprintf(core->message, sizeof core->message, format, args);
  va_end(args);
  return 0;
}

const char* music_error_text(const MusicCore* core, int code) {
  // The last error carries its cause; older codes get the plain text.
  if (code == core->last_error && code != MUSIC_OK && core->message[0]) return core->message;
  if (code < 0 || code >= MUSIC_ERROR_COUNT) return "unknown music error code";
  return MUSIC_ERROR_TEXTS[code];
}

bool music_check_initialised(MusicCore* core, const char* call) {
  if (core->initialised) return true;
  music_fail(core, MUSIC_ERROR_STATE, "%s: the music library is not initialised", call);
  return false;
}

// Compares addresses and reads in_use only from the table's own slots, so a null or foreign
// pointer is rejected without being dereferenced.
bool music_module_valid(const MusicCore* core, const MusicModule* module) {
  for (const MusicModule& m : core->modules)
    if (&m == module) return m.in_use;
  return false;
}

bool music_play_valid(const MusicCore* core, const MusicPlay* play) {
  return play == &core->play && play->in_use;
}

// Reads the file and its sync table but makes no decoder. The slot is filled in only after every
// check has passed, so a failed load leaves it free. The file's bytes stay in the caller's vector,
// from which music_load feeds the decoder.
MusicModule* music_load_table(MusicCore* core, const char* path, std::vector<uint8_t>* bytes) {
  if (!music_check_initialised(core, "load_module")) return nullptr;
  if (!path) {
    music_fail(core, MUSIC_ERROR_ARGUMENT, "load_module: no file name");
    return nullptr;
  }
  MusicModule* slot = nullptr;
  for (MusicModule& m : core->modules)
    if (!m.in_use) {
      slot = &m;
      break;
    }
  if (!slot) {
    music_fail(core, MUSIC_ERROR_STATE, "load_module: %s: %d modules are loaded already", path,
               MUSIC_MAX_MODULES);
    return nullptr;
  }

  char why[160];
  if (!read_whole_file(path, bytes, why, sizeof why)) {
    music_fail(core, MUSIC_ERROR_FILE, "cannot read module %s: %s", path, why);
    return nullptr;
  }
  XmSyncTable table;
  switch (xm_read(bytes->data(), bytes->size(), &table, why, sizeof why)) {
    case XM_READ_OK:
      break;
    case XM_READ_NOT_XM:
      music_fail(core, MUSIC_ERROR_NOT_MODULE,
                 "%s is not a module: it has no \"Extended Module: \" signature", path);
      return nullptr;
    case XM_READ_UNSUPPORTED:
      music_fail(core, MUSIC_ERROR_NOT_MODULE, "%s is not a module we play: %s", path, why);
      return nullptr;
    case XM_READ_DAMAGED:
      music_fail(core, MUSIC_ERROR_DAMAGED, "%s is a damaged module: %s", path, why);
      return nullptr;
  }
  slot->in_use = true;
  slot->path = path;
  slot->table = std::move(table);
  slot->decoder = nullptr;
  // Assumes a caller that renders by other means, for which music_play_start leaves the decoder
  // alone; music_load sets it back to false.
  slot->renders_elsewhere = true;
  return slot;
}

MusicModule* music_load(MusicCore* core, const char* path, bool decode_in_background) {
  std::vector<uint8_t> bytes;
  MusicModule* slot = music_load_table(core, path, &bytes);
  if (!slot) return nullptr;
  slot->renders_elsewhere = false;
  if (decode_in_background) {
    // The task owns the bytes, since this function returns before decoding is done. A refusal
    // therefore doesn't show here: the load succeeds, and music_decoder reports the error when the
    // play starts.
    slot->decoding = std::async(std::launch::async, [data = std::move(bytes)] { return decode(data); });
    return slot;
  }
  MusicDecoded decoded = decode(bytes);
  if (!decoded.decoder) {
    music_fail(core, MUSIC_ERROR_DECODER, "%s: the decoder refused the module (%s)", path, decoded.refusal.c_str());
    *slot = MusicModule{};
    return nullptr;
  }
  slot->decoder = decoded.decoder;
  return slot;
}

// Blocks until a background decoding has finished. Asking again after a refusal gives the same
// error, because the reason is kept in the module.
openmpt_module* music_decoder(MusicCore* core, MusicModule* module) {
  MusicDecoded decoded = finish_decoding(module);
  if (!decoded.decoder)
    music_fail(core, MUSIC_ERROR_DECODER, "%s: the decoder refused the module (%s)", module->path.c_str(),
               decoded.refusal.c_str());
  return decoded.decoder;
}

int music_free(MusicCore* core, MusicModule* module) {
  if (!music_module_valid(core, module))
    return music_fail(core, MUSIC_ERROR_HANDLE, "free_module: not a loaded module");
  if (core->play.in_use && core->play.module == module)
    return music_fail(core, MUSIC_ERROR_STATE, "free_module: %s is still playing",
                      module->path.c_str());
  // The decoder of a running background task is known only through its result; it has to be
  // collected before the slot is cleared, or it would never be destroyed.
  finish_decoding(module);
  if (module->decoder) openmpt_module_destroy(module->decoder);
  *module = MusicModule{};
  return 1;
}

// There is one play per core, so a second start fails until music_play_end. For a module with its
// own decoder this waits for the decoding, which is why music_render and music_seek can use
// module->decoder directly.
MusicPlay* music_play_start(MusicCore* core, MusicModule* module, int loop) {
  if (!music_check_initialised(core, "play_module")) return nullptr;
  if (!music_module_valid(core, module)) {
    music_fail(core, MUSIC_ERROR_HANDLE, "play_module: not a loaded module");
    return nullptr;
  }
  if (core->play.in_use) {
    music_fail(core, MUSIC_ERROR_STATE, "play_module: %s is playing already",
               core->play.module->path.c_str());
    return nullptr;
  }
  if (!module->renders_elsewhere) {
    if (!music_decoder(core, module)) return nullptr;
    // A repeat count of -1 loops for ever, 0 plays the song once.
    openmpt_module_set_repeat_count(module->decoder, loop ? -1 : 0);
    // Without loop the song ends at its end: the decoder's default fade-out
    // would go on rendering and report order 0 row 0 again, firing its codes.
    openmpt_module_ctl_set_text(module->decoder, "play.at_end", loop ? "continue" : "stop");
    openmpt_module_set_position_order_row(module->decoder, 0, 0);
  }
  // The last order and row start at -1, which no real row has, so the very first row is reported
  // as new.
  core->play = MusicPlay{true, module, nullptr, false, -1, -1};
  return &core->play;
}

void music_play_end(MusicCore* core) { core->play = MusicPlay{}; }

void music_release_all(MusicCore* core) {
  // The play goes first because it points to one of the modules destroyed below.
  music_play_end(core);
  for (MusicModule& m : core->modules)
    if (m.in_use) {
      finish_decoding(&m);
      if (m.decoder) openmpt_module_destroy(m.decoder);
      m = MusicModule{};
    }
  core->started = false;
  core->initialised = false;
}

// Positions run from 0 to song_length - 1: a song of 20 orders accepts 19 and refuses 20. The
// bound comes from our own sync table, so it also holds for modules without a decoder.
int music_seek(MusicCore* core, MusicPlay* play, int position) {
  if (!music_play_valid(core, play))
    return music_fail(core, MUSIC_ERROR_HANDLE, "set_position: not a playing module");
  int length = play->module->table.song_length;
  if (position < 0 || position >= length)
    return music_fail(core, MUSIC_ERROR_ARGUMENT,
                      "set_position: position %d is outside the song (0 to %d)", position,
                      length - 1);
  if (play->module->decoder) openmpt_module_set_position_order_row(play->module->decoder, position, 0);
  // A song that had run out can sound again after a seek. Forgetting the last row makes the target
  // row count as new, so its codes fire even when the seek goes to the row already playing.
  play->ended = false;
  play->last_order = -1;
  play->last_row = -1;
  return 1;
}

// Always fills all the frames asked for, with silence once the song has ended. Works chunk by
// chunk because the decoder's row is looked at once after each chunk; smaller chunks place the
// rows more exactly. Samples are interleaved stereo, so frame n starts at out[2 * n].
void music_render(MusicPlay* play, int16_t* out, size_t frames, MusicRowSink reached, void* user) {
  openmpt_module* decoder = play->module->decoder;
  size_t done = 0;
  while (done < frames) {
    size_t want = frames - done < MUSIC_CHUNK_FRAMES ? frames - done : MUSIC_CHUNK_FRAMES;
    size_t got =
        play->ended ? 0 : openmpt_module_read_interleaved_stereo(decoder, MUSIC_RATE, want,
                                                                 out + 2 * done);
    if (got == 0) {
      play->ended = true;
      // With 100 frames left this clears 100 * 2 * 2 = 400 bytes.
      std::memset(out + 2 * done, 0, (frames - done) * 2 * sizeof(int16_t));
      return;
    }
    if (got < want) {
      // The song ended inside this chunk; the decoder already reports order 0
      // row 0 again, which is not a row that plays.
      play->ended = true;
      // Keeps the frames the decoder did deliver; the next pass then takes the ended branch and
      // silences the rest.
      done += got;
      continue;
    }
    // The decoder reports the row it is rendering: the row began in this chunk.
    int order = openmpt_module_get_current_order(decoder);
    int row = openmpt_module_get_current_row(decoder);
    if (order != play->last_order || row != play->last_row) {
      play->last_order = order;
      play->last_row = row;
      // The offset passed is the start of the chunk in frames from the beginning of out, which is
      // why done is advanced only afterwards.
      reached(user, order, row, done);
    }
    done += got;
  }
}

// Fires the codes of one row in table order. The result tells the caller whether the play is still
// in use; after false it must not go on rendering from it.
bool music_fire_row(MusicCore* core, int order, int row) {
  MusicPlay* play = &core->play;
  if (!play->in_use) return false;
  int count = 0;
  const uint8_t* found = xm_codes_at(play->module->table, order, row, &count);
  // A callback may stop the play and free the module, and the table with it.
  uint8_t codes[32];
  // Keeps the copy within the local buffer.
  if (count > 32) count = 32;
  if (count) std::memcpy(codes, found, size_t(count));
  for (int i = 0; i < count; i++) {
    // Checked before each code, since the callback before it may have stopped the play. Reading
    // the flag stays valid even then, as the play is a member of the core and not freed.
    if (!play->in_use) return false;
    if (play->callback) play->callback(codes[i], uint32_t(order), uint32_t(row));
  }
  return play->in_use;
}
