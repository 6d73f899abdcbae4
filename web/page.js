// The page around the show's program (velmora.js): its settings from the
// address, the data tree written into the program's file system, the canvas
// and its full-screen mode, the keys, the sound (libopenmpt in an
// AudioWorklet, started by the viewer's first click or key), the console,
// and, in the virtual-clock mode, the frames the tests compare. The program
// reaches all of it as Module.page; tests read it as window.velmora.
"use strict";

(function () {
  const SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480;
  const MAX_FRAMES = 256;
  const EVENT_KEY_DOWN = 1, EVENT_KEY_UP = 2, EVENT_ACTIVATE = 3, EVENT_CURSOR = 4;

  // Only these settings exist; anything else in the address is ignored, and
  // every value is checked, so the address cannot reach a path or a command.
  function read_settings(query) {
    const whole = (text) => (/^[0-9]{1,9}$/.test(text || "") ? Number(text) : 0);
    const frames = (query.get("frames") || "")
      .split(",")
      .map(whole)
      .filter((tick) => tick >= 1)
      .slice(0, MAX_FRAMES);
    return {
      virtual_clock: query.get("clock") === "virtual",
      driver: query.get("driver") === "gdi" ? "gdi" : "dx7",
      stats: query.get("stats") === "1",
      until: whole(query.get("until")),
      frames,
    };
  }

  const settings = read_settings(new URLSearchParams(window.location.search));
  const canvas = document.getElementById("screen");
  const context2d = canvas.getContext("2d", { alpha: false });
  const status_line = document.getElementById("status");
  const prompt = document.getElementById("prompt");

  function set_status(text) {
    status_line.textContent = text;
  }

  // The program's standard output, a byte at a time: whole lines go to the
  // console; the line being written (the loading dots) shows on the page.
  function line_writer(to_console) {
    let bytes = [];
    return (code) => {
      if (code === null || code === undefined) return;
      if (code === 10) {
        const line = new TextDecoder().decode(new Uint8Array(bytes));
        bytes = [];
        to_console(line);
        if (line.length) set_status(line);
      } else {
        bytes.push(code & 0xff);
        if (to_console === console.log) set_status(new TextDecoder().decode(new Uint8Array(bytes)));
      }
    };
  }

  // Wakes a sleeping loop early when news arrives (a key, a music row).
  let waker = null;
  function wake() {
    if (waker) waker();
  }

  const events = [];
  function queue_event(kind, code, flag) {
    events.push({ kind, code, flag });
    wake();
  }

  // -- Sound ---------------------------------------------------------------
  const music = {
    context: null,
    node: null,
    starting: false,
    generation: 0,
    playing: null, // {bytes, loop, order}
    rows: [],
    syncs: [],
    position: null, // the newest row heard: {order, row}
    post(message) {
      if (this.node) this.node.port.postMessage(message);
    },
    play(bytes, loop) {
      this.generation++;
      this.rows = [];
      this.playing = { bytes, loop, order: 0 };
      if (this.node) this.post({ cmd: "play", bytes, loop, order: 0, generation: this.generation });
      else show_prompt();
    },
    seek(order) {
      this.generation++;
      this.rows = [];
      if (this.playing) this.playing.order = order;
      this.post({ cmd: "seek", order, generation: this.generation });
    },
    stop() {
      this.generation++;
      this.rows = [];
      this.playing = null;
      this.post({ cmd: "stop" });
    },
    // Rows are held back until the audio output has played them.
    latency_ms() {
      const c = this.context;
      return c ? 1000 * ((c.baseLatency || 0) + (c.outputLatency || 0)) : 0;
    },
    next_row() {
      if (!this.rows.length || this.rows[0].heard_at > performance.now()) return null;
      const row = this.rows.shift();
      this.position = { order: row.order, row: row.row };
      return row;
    },
    note_sync(code, order, row) {
      this.syncs.push({ code, order, row, at: performance.now() });
    },
    on_message(message) {
      if (message.cmd === "row" && message.generation === this.generation) {
        this.rows.push({ order: message.order, row: message.row, heard_at: performance.now() + this.latency_ms() });
        wake();
      } else if (message.cmd === "refused") {
        console.warn("The music could not be played: libopenmpt refused the module.");
      }
    },
    // Browsers let a page make sound only after a click or a key.
    async start() {
      if (this.context || this.starting) return;
      this.starting = true;
      hide_prompt();
      const context = new AudioContext({ latencyHint: "interactive" });
      await context.audioWorklet.addModule("music.worklet.js");
      const node = new AudioWorkletNode(context, "velmora-music", {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
      });
      node.port.onmessage = (event) => this.on_message(event.data);
      node.connect(context.destination);
      this.context = context;
      this.node = node;
      if (this.playing && !page.ended) {
        const p = this.playing;
        this.post({ cmd: "play", bytes: p.bytes, loop: p.loop, order: p.order, generation: this.generation });
      }
      await context.resume();
    },
    close() {
      this.stop();
      if (this.context) this.context.close();
    },
  };

  function show_prompt() {
    if (!settings.virtual_clock && !music.context) prompt.hidden = false;
  }
  function hide_prompt() {
    prompt.hidden = true;
  }

  // -- The virtual-clock mode's libopenmpt ----------------------------------
  const openmpt_modules = new Map();
  function lib_text(lib, text) {
    const bytes = new TextEncoder().encode(text);
    const at = lib._malloc(bytes.length + 1);
    lib.HEAPU8.set(bytes, at);
    lib.HEAPU8[at + bytes.length] = 0;
    return at;
  }

  // -- Full screen -----------------------------------------------------------
  function toggle_full_screen() {
    const stage = document.getElementById("stage");
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  const page = {
    settings,
    ended: false,
    exit_code: null,
    first_frame_ms: null, // since the page began to load: the first frame on the canvas
    parts: [],
    frames: {},
    music,
    openmpt: null,
    canvas_ready: () => !!context2d,
    image: null,
    show_frame(rgba, width, height) {
      if (this.first_frame_ms === null) this.first_frame_ms = performance.now();
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      if (!this.image || this.image.width !== width || this.image.height !== height)
        this.image = context2d.createImageData(width, height);
      this.image.data.set(rgba);
      context2d.putImageData(this.image, 0, 0);
    },
    next_event: () => events.shift() || null,
    hide_cursor() {
      canvas.style.cursor = "none";
    },
    sleep_until(deadline_ms, wake_early) {
      return new Promise((resolve) => {
        const done = () => {
          clearTimeout(timer);
          if (waker === done) waker = null;
          resolve();
        };
        const timer = setTimeout(done, Math.max(0, deadline_ms - performance.now()));
        if (wake_early) waker = done;
      });
    },
    wake,
    // The program has flushed its standard output: resolves once the page
    // has been drawn with the status line as it stands (the next animation
    // frame, then a task after its paint), or at once in a hidden tab, which
    // draws nothing and would hold the frame back.
    console_flushed() {
      return new Promise((resolve) => {
        const after_paint = () => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(null);
        };
        if (document.hidden) after_paint();
        else requestAnimationFrame(after_paint);
      });
    },
    virtual_frame(tick, rgba) {
      this.show_frame(rgba, SCREEN_WIDTH, SCREEN_HEIGHT);
      // What the canvas holds, read back: the tests compare exactly this.
      this.frames[tick] = context2d.getImageData(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT).data;
    },
    // The frame at a tick as base64 of its red, green and blue bytes.
    frame_rgb_base64(tick) {
      const rgba = this.frames[tick];
      if (!rgba) return null;
      let text = "";
      const rgb = new Uint8Array((rgba.length / 4) * 3);
      for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
      }
      for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
      return btoa(text);
    },
    part_changed(name, tick) {
      this.parts.push({ name, tick, at: performance.now() });
    },
    show_ended(code) {
      if (this.ended) return;
      this.ended = true;
      this.exit_code = code;
      music.close();
      hide_prompt();
      canvas.style.cursor = "";
      document.getElementById("ended").hidden = false;
    },
    openmpt_create(bytes) {
      const lib = this.openmpt;
      if (!lib) return 0;
      const data = lib._malloc(bytes.length);
      lib.HEAPU8.set(bytes, data);
      const module = lib._openmpt_module_create_from_memory(data, bytes.length, 0, 0, 0);
      if (!module) {
        lib._free(data);
        return 0;
      }
      openmpt_modules.set(module, { data, buffer: 0, frames: 0 });
      return module;
    },
    openmpt_destroy(module) {
      const lib = this.openmpt, kept = openmpt_modules.get(module);
      if (!lib || !kept) return;
      lib._openmpt_module_destroy(module);
      lib._free(kept.data);
      if (kept.buffer) lib._free(kept.buffer);
      openmpt_modules.delete(module);
    },
    openmpt_ctl(module, ctl, value) {
      const lib = this.openmpt;
      if (!lib || !openmpt_modules.has(module)) return 0;
      const c = lib_text(lib, ctl), v = lib_text(lib, value);
      const result = lib._openmpt_module_ctl_set_text(module, c, v);
      lib._free(c);
      lib._free(v);
      return result;
    },
    openmpt_call(module, which, a, b) {
      const lib = this.openmpt;
      if (!lib || !openmpt_modules.has(module)) return 0;
      switch (which) {
        case 1: return lib._openmpt_module_set_repeat_count(module, a);
        case 2: lib._openmpt_module_set_position_order_row(module, a, b); return 0;
        case 3: return lib._openmpt_module_get_current_order(module);
        case 4: return lib._openmpt_module_get_current_row(module);
        default: return 0;
      }
    },
    openmpt_read(module, rate, count, out) {
      const lib = this.openmpt, kept = openmpt_modules.get(module);
      if (!lib || !kept) return 0;
      if (kept.frames < count) {
        if (kept.buffer) lib._free(kept.buffer);
        kept.buffer = lib._malloc(count * 4);
        kept.frames = count;
      }
      const got = lib._openmpt_module_read_interleaved_stereo(module, rate, count, kept.buffer);
      out.set(lib.HEAP16.subarray(kept.buffer >> 1, (kept.buffer >> 1) + got * 2));
      return got;
    },
  };
  window.velmora = page;

  // -- Input -----------------------------------------------------------------
  // Keys the browser would act on itself (scrolling, focus) are kept for the show.
  const KEPT_KEYS = new Set(["Space", "Tab", "Backspace", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
    "PageUp", "PageDown", "Home", "End"]);
  function on_key(event, down) {
    if (page.ended) return;
    if (down) music.start();
    if (down && event.code === "KeyF" && !event.repeat) toggle_full_screen();
    if (KEPT_KEYS.has(event.code)) event.preventDefault();
    queue_event(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, event.code, event.getModifierState("CapsLock"));
  }
  if (!settings.virtual_clock) {
    window.addEventListener("keydown", (event) => on_key(event, true));
    window.addEventListener("keyup", (event) => on_key(event, false));
    window.addEventListener("pointerdown", () => music.start());
    document.addEventListener("visibilitychange", () => queue_event(EVENT_ACTIVATE, "", !document.hidden));
    canvas.addEventListener("pointerenter", () => queue_event(EVENT_CURSOR, "", false));
  }
  document.getElementById("full-screen").addEventListener("click", (event) => {
    event.stopPropagation();
    toggle_full_screen();
  });

  // -- Start-up --------------------------------------------------------------
  async function fetch_bytes(path) {
    const response = await fetch(path);
    if (!response.ok) throw new Error(`cannot fetch ${path}: ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  async function load_show(FS) {
    const list = await (await fetch("show/files.json")).json();
    let done = 0;
    const total = list.reduce((sum, file) => sum + file.size, 0);
    FS.mkdir("/show");
    FS.mkdir("/show/data");
    await Promise.all(
      list.map(async (file) => {
        if (!/^(velmora\.xm|data\/[A-Za-z0-9_]+\.dbf)$/.test(file.path)) throw new Error(`unexpected file ${file.path}`);
        const bytes = await fetch_bytes(`show/${file.path}`);
        FS.writeFile(`/show/${file.path}`, bytes);
        done += bytes.length;
        set_status(`Loading the show: ${(done / 1e6).toFixed(1)} of ${(total / 1e6).toFixed(1)} MB`);
      })
    );
  }

  async function load_openmpt() {
    const factory = (await import("./chiptune3/libopenmpt.worklet.js")).default;
    // Its messages are dropped, as the native backend drops them.
    page.openmpt = await factory({ print() {}, printErr() {} });
  }

  window.Module = {
    page,
    noExitRuntime: true,
    preRun: [
      () => {
        const FS = window.Module.FS;
        FS.init(null, line_writer(console.log), line_writer(console.error));
        const steps = [load_show(FS)];
        if (settings.virtual_clock) steps.push(load_openmpt());
        window.Module.addRunDependency("velmora-show");
        Promise.all(steps).then(
          () => window.Module.removeRunDependency("velmora-show"),
          (error) => {
            console.error(`The show could not be loaded: ${error.message}`);
            set_status("The show could not be loaded.");
          }
        );
      },
    ],
    onAbort(what) {
      set_status(`The show stopped: ${what}`);
    },
  };
  set_status("Loading the show...");
})();
