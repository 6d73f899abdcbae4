// Between the two native SDL backends only: the full-screen unit draws into
// the window the window unit made.
#pragma once

struct SDL_Window;
struct PlatformWindow;

// The SDL window of a live native window, null for anything else.
SDL_Window* native_sdl_window(PlatformWindow* window);
// Starts SDL's video subsystem once; 1 ok, 0 when there is no display.
int native_video_start();
