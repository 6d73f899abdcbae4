// Installing the browser set of platform backends (the web build only); the
// page's program calls it where velmora calls install_native_backends.
#pragma once

void install_web_backends();
