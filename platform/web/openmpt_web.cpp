// libopenmpt's C interface, as far as the music core calls it, for the web
// build: each call goes to the page's own copy of libopenmpt (chiptune3's
// build, loaded by web/page.js as Module.page.openmpt for the virtual-clock
// mode), with the module bytes and the rendered samples copied between the two
// memories. Without that copy every module is refused.
#include <emscripten.h>
#include <libopenmpt/libopenmpt.h>

#include <cstdlib>
#include <cstring>

struct openmpt_module {
  int page_module;  // the module in the page library's memory
};

namespace {

// The library's own module handle, or 0 when it refuses the bytes or is not
// in the page.
EM_JS(int, page_openmpt_create, (const void* data, size_t size), {
  return Module.page.openmpt_create(HEAPU8.subarray(data, data + size));
});
EM_JS(void, page_openmpt_destroy, (int module), { Module.page.openmpt_destroy(module); });
EM_JS(int, page_openmpt_ctl_set_text, (int module, const char* ctl, const char* value), {
  return Module.page.openmpt_ctl(module, UTF8ToString(ctl), UTF8ToString(value));
});
EM_JS(int, page_openmpt_call, (int module, int which, int a, int b), {
  return Module.page.openmpt_call(module, which, a, b);
});
EM_JS(size_t, page_openmpt_read, (int module, int rate, size_t count, int16_t* out), {
  return Module.page.openmpt_read(module, rate, count, HEAP16.subarray(out >> 1, (out >> 1) + 2 * count));
});

// Which of the page's calls page_openmpt_call makes.
enum PageCall : int { CALL_REPEAT = 1, CALL_POSITION = 2, CALL_ORDER = 3, CALL_ROW = 4 };

const char* copy_text(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  if (copy) std::strcpy(copy, text);
  return copy;
}

}  // namespace

extern "C" {

void openmpt_log_func_silent(const char*, void*) {}

int openmpt_error_func_store(int, void*) { return OPENMPT_ERROR_FUNC_RESULT_STORE; }

void openmpt_free_string(const char* text) { std::free(const_cast<char*>(text)); }

openmpt_module* openmpt_module_create_from_memory2(const void* data, size_t size, openmpt_log_func, void*,
                                                   openmpt_error_func, void*, int* error,
                                                   const char** error_message,
                                                   const openmpt_module_initial_ctl* ctls) {
  if (error) *error = OPENMPT_ERROR_OK;
  if (error_message) *error_message = nullptr;
  int page_module = data && size ? page_openmpt_create(data, size) : 0;
  if (!page_module) {
    if (error) *error = OPENMPT_ERROR_GENERAL;
    if (error_message) *error_message = copy_text("the page's libopenmpt did not load it");
    return nullptr;
  }
  for (const openmpt_module_initial_ctl* c = ctls; c && c->ctl; c++)
    page_openmpt_ctl_set_text(page_module, c->ctl, c->value ? c->value : "");
  openmpt_module* module = new openmpt_module{page_module};
  return module;
}

void openmpt_module_destroy(openmpt_module* module) {
  if (!module) return;
  page_openmpt_destroy(module->page_module);
  delete module;
}

int openmpt_module_set_repeat_count(openmpt_module* module, int32_t count) {
  return module ? page_openmpt_call(module->page_module, CALL_REPEAT, count, 0) : 0;
}

int openmpt_module_ctl_set_text(openmpt_module* module, const char* ctl, const char* value) {
  return module && ctl && value ? page_openmpt_ctl_set_text(module->page_module, ctl, value) : 0;
}

double openmpt_module_set_position_order_row(openmpt_module* module, int32_t order, int32_t row) {
  if (module) page_openmpt_call(module->page_module, CALL_POSITION, order, row);
  return 0.0;  // the position in seconds; the music core does not use it
}

size_t openmpt_module_read_interleaved_stereo(openmpt_module* module, int32_t rate, size_t count, int16_t* out) {
  return module && out && count ? page_openmpt_read(module->page_module, rate, count, out) : 0;
}

int32_t openmpt_module_get_current_order(openmpt_module* module) {
  return module ? page_openmpt_call(module->page_module, CALL_ORDER, 0, 0) : 0;
}

int32_t openmpt_module_get_current_row(openmpt_module* module) {
  return module ? page_openmpt_call(module->page_module, CALL_ROW, 0, 0) : 0;
}

}  // extern "C"
