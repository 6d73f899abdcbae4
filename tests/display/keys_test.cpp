// Keyboard input of both drivers through the virtual window: the key tables,
// Shift and Caps Lock, the 1024-code queue, and the full-screen driver's held
// Escape.
#include "tests/display/display_fixture.h"

namespace {

using Keys = DisplayTest;

struct KeyCase {
  int code;
  int gdi, dx7;  // what read_key gives
};

// A code without a character, such as 91 or 112, still takes a place in the queue and reads as 0.
// An empty queue reads as 0 too, so it takes key_hit to tell them apart. The drivers differ at 27:
// a released Escape reads as '.' from dx7.
const KeyCase KEYS[] = {
    {27, 27, '.'},  {32, ' ', ' '},   {48, '0', '0'}, {57, '9', '9'}, {8, 8, 8},
    {13, 13, 13},   {16, 16, 16},     {64, 64, 64},   {65, 'a', 'a'}, {77, 'm', 'm'},
    {90, 'z', 'z'}, {91, 0, 0},       {96, 0, 0},     {106, 0, 0},    {107, '+', '+'},
    {108, 0, 0},    {109, '-', '-'},  {112, 0, 0},    {123, 0, 0},    {255, 0, 0},
};

// The release follows at once, so the key is no longer held when a test reads the queue. That
// matters for Escape, which dx7 reads differently while it is down.
void tap(int code) {
  vwindow_key_down(code);
  vwindow_key_up(code);
}

TEST_F(Keys, KeyTablesOfBothDrivers) {
  for (OutputDriver* d : {&gdi_driver, &dx7_driver}) {
    SCOPED_TRACE(d->name);
    reset();
    ASSERT_EQ(d->open(640, 480, 0), 1);
    for (const KeyCase& k : KEYS) tap(k.code);
    ASSERT_EQ(d->key_hit(), int(sizeof KEYS / sizeof KEYS[0]));
    for (const KeyCase& k : KEYS)
      EXPECT_EQ(d->read_key(), d == &gdi_driver ? k.gdi : k.dx7) << "code " << k.code;
    EXPECT_EQ(d->key_hit(), 0);
    EXPECT_EQ(d->read_key(), 0);  // empty queue
  }
}

TEST_F(Keys, ShiftAndCapsLockMakeLettersCapital) {
  // Shift and Caps Lock together still give 'A': they do not cancel out. Digits, '+' and space
  // ignore both, so Shift with 49 stays '1'.
  struct Case {
    bool shift, caps;
    int code, expected;
  } cases[] = {
      {false, false, 65, 'a'}, {false, true, 65, 'A'}, {true, false, 65, 'A'}, {true, true, 65, 'A'},
      {false, true, 90, 'Z'},  {true, false, 49, '1'}, {false, true, 107, '+'}, {true, true, 32, ' '},
  };
  for (OutputDriver* d : {&gdi_driver, &dx7_driver}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << d->name << " shift " << c.shift << " caps " << c.caps << " code " << c.code);
      reset();
      ASSERT_EQ(d->open(640, 480, 0), 1);
      vwindow_set_caps_lock(c.caps);
      if (c.shift) vwindow_key_down(VK_SHIFT);
      tap(c.code);
      d->key_hit();
      if (c.shift) {
        EXPECT_EQ(d->read_key(), VK_SHIFT);  // Shift itself is queued too
      }
      EXPECT_EQ(d->read_key(), c.expected);
    }
  }
}

TEST_F(Keys, TheQueueHolds1024AndDropsTheNext) {
  for (OutputDriver* d : {&gdi_driver, &dx7_driver}) {
    SCOPED_TRACE(d->name);
    reset();
    ASSERT_EQ(d->open(640, 480, 0), 1);
    // The letters run in a cycle of 26, so the last one kept, at i = 1023, is 'j' (1023 % 26 = 9).
    // Reading them back in order shows that a full queue drops the newest code, here the space,
    // and not the oldest.
    for (int i = 0; i < 1024; i++) tap(65 + i % 26);
    tap(VK_SPACE);  // the 1025th
    EXPECT_EQ(d->key_hit(), 1024);
    for (int i = 0; i < 1024; i++) ASSERT_EQ(d->read_key(), 'a' + i % 26) << i;
    EXPECT_EQ(d->key_hit(), 0);
    // Room again after reading.
    tap(VK_SPACE);
    EXPECT_EQ(d->key_hit(), 1);
    EXPECT_EQ(d->read_key(), ' ');
  }
}

TEST_F(Keys, OpenEmptiesTheQueue) {
  for (OutputDriver* d : {&gdi_driver, &dx7_driver}) {
    SCOPED_TRACE(d->name);
    reset();
    ASSERT_EQ(d->open(640, 480, 0), 1);
    tap(65);
    d->key_hit();
    d->close();
    ASSERT_EQ(d->open(640, 480, 0), 1);
    EXPECT_EQ(d->key_hit(), 0);
  }
}

TEST_F(Keys, HeldEscapeReadsAs27WithoutTakingFromTheQueue) {
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1);
  tap(65);
  vwindow_key_down(VK_ESCAPE);
  EXPECT_EQ(dx7_driver.key_hit(), 2);
  // The count stays at 2 through three reads, so a loop that reads until the queue is empty would
  // not end while Escape is down.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(dx7_driver.read_key(), 27);
    EXPECT_EQ(dx7_driver.key_hit(), 2);
  }
  vwindow_key_up(VK_ESCAPE);
  EXPECT_EQ(dx7_driver.read_key(), 'a');
  EXPECT_EQ(dx7_driver.read_key(), '.');  // the queued Escape, read after release
  EXPECT_EQ(dx7_driver.key_hit(), 0);
}

TEST_F(Keys, ABriefEscapeTapIsOnlyADot) {
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1);
  tap(VK_ESCAPE);
  EXPECT_EQ(dx7_driver.key_hit(), 1);
  EXPECT_EQ(dx7_driver.read_key(), '.');
}

TEST_F(Keys, AnInjectedPressIsHeldUntilTheDriverHasSeenIt) {
  ASSERT_EQ(dx7_driver.open(640, 480, 0), 1);
  // The test sends no release. The first read still finds Escape held and gives 27 without taking
  // the code; by the second read the key is up, and the same queued code comes out as '.'.
  vwindow_press(VK_ESCAPE);
  EXPECT_EQ(dx7_driver.key_hit(), 1);
  EXPECT_EQ(dx7_driver.read_key(), 27);
  EXPECT_EQ(dx7_driver.key_hit(), 1);
  EXPECT_EQ(dx7_driver.read_key(), '.');
  EXPECT_EQ(dx7_driver.key_hit(), 0);
}

TEST_F(Keys, PressesAtALaterTickWaitForIt) {
  ASSERT_EQ(gdi_driver.open(640, 480, 0), 1);
  vwindow_press_at(3, VK_SPACE);
  // The driver is asked at ticks 0, 1 and 2, before the clock moves on, and must find nothing; the
  // third vclock_tick makes the space due.
  for (int tick = 0; tick < 3; tick++) {
    EXPECT_EQ(gdi_driver.key_hit(), 0) << tick;
    vclock_tick();
  }
  EXPECT_EQ(gdi_driver.key_hit(), 1);
  EXPECT_EQ(gdi_driver.read_key(), ' ');
}

}  // namespace
