// The installed music backend: the virtual one until the program installs
// another, as with the other platform units.
#include "platform/music.h"

const MusicOps* music = &music_virtual;

void music_install(const MusicOps* ops) { music = ops ? ops : &music_virtual; }
