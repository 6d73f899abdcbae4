// The show's music in the page's audio thread: chiptune3's build of
// libopenmpt renders the module and every row it reaches is reported to the
// page with the generation of the play or position it belongs to, so that the
// page can drop rows of a play or position that has been replaced. Messages
// wait until the library has started.
import libopenmpt_factory from "./chiptune3/libopenmpt.worklet.js";

let lib = null;
const ready = libopenmpt_factory({ print() {}, printErr() {} }).then((instance) => {
  lib = instance;
});

function lib_text(text) {
  const at = lib._malloc(text.length + 1);
  for (let i = 0; i < text.length; i++) lib.HEAPU8[at + i] = text.charCodeAt(i);
  lib.HEAPU8[at + text.length] = 0;
  return at;
}

class VelmoraMusic extends AudioWorkletProcessor {
  constructor() {
    super();
    this.module = 0;
    this.data = 0;
    this.left = 0;
    this.right = 0;
    this.frames = 0;
    this.generation = 0;
    this.order = -1;
    this.row = -1;
    this.port.onmessage = (event) => ready.then(() => this.handle(event.data));
  }

  handle(message) {
    switch (message.cmd) {
      case "play": this.play(message); break;
      case "seek": this.seek(message.order, message.generation); break;
      case "stop": this.release(); break;
      default: break;
    }
  }

  play(message) {
    this.release();
    const bytes = message.bytes;
    this.data = lib._malloc(bytes.length);
    lib.HEAPU8.set(bytes, this.data);
    this.module = lib._openmpt_module_create_from_memory(this.data, bytes.length, 0, 0, 0);
    if (!this.module) {
      this.release();
      this.port.postMessage({ cmd: "refused" });
      return;
    }
    const ctl = lib_text("play.at_end"), value = lib_text(message.loop ? "continue" : "stop");
    lib._openmpt_module_ctl_set_text(this.module, ctl, value);
    lib._free(ctl);
    lib._free(value);
    lib._openmpt_module_set_repeat_count(this.module, message.loop ? -1 : 0);
    this.seek(message.order, message.generation);
  }

  seek(order, generation) {
    if (!this.module) return;
    lib._openmpt_module_set_position_order_row(this.module, order, 0);
    this.generation = generation;
    this.order = -1;
    this.row = -1;
  }

  release() {
    if (this.module) lib._openmpt_module_destroy(this.module);
    if (this.data) lib._free(this.data);
    this.module = 0;
    this.data = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.module || out.length < 2) return true;
    const count = out[0].length;
    if (this.frames < count) {
      if (this.left) lib._free(this.left);
      if (this.right) lib._free(this.right);
      this.left = lib._malloc(count * 4);
      this.right = lib._malloc(count * 4);
      this.frames = count;
    }
    const got = lib._openmpt_module_read_float_stereo(this.module, sampleRate, count, this.left, this.right);
    out[0].set(lib.HEAPF32.subarray(this.left >> 2, (this.left >> 2) + got));
    out[1].set(lib.HEAPF32.subarray(this.right >> 2, (this.right >> 2) + got));
    if (got < count) return true; // the end of a play without loop: silence
    // The row being rendered at the end of this block began in it.
    const order = lib._openmpt_module_get_current_order(this.module);
    const row = lib._openmpt_module_get_current_row(this.module);
    if (order !== this.order || row !== this.row) {
      this.order = order;
      this.row = row;
      this.port.postMessage({ cmd: "row", order, row, generation: this.generation });
    }
    return true;
  }
}

registerProcessor("velmora-music", VelmoraMusic);
