// The browser's key names (KeyboardEvent.code, the physical key) turned into
// the virtual-key codes the drivers see. Called by the web window backend;
// portable, so that the native suites check the table too.
#pragma once

// 0 for a key without a virtual-key code, or a null name.
int virtual_key_from_web(const char* code);
