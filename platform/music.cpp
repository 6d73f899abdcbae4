// The installed music backend.
#include "platform/music.h"

const MusicOps* music = &music_native;

void music_install(const MusicOps* ops) { music = ops; }
