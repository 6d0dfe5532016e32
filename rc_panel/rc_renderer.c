/* User interface of the remote control panel, built as a WebAssembly module
 * without imports so the front end can run the very same pages as a preview.
 * All state lives in static memory; the host reads the framebuffer and writes
 * the DSP-state record through the addresses the exports report. */
#include "rc_font.h"

/* On 32-bit WebAssembly int, long and pointers are all 32 bits wide, which is why the exports
   below can hand out addresses as int. */
typedef unsigned char u8;
typedef signed char s8;
typedef unsigned short u16;
typedef short s16;
typedef unsigned int u32;
typedef int s32;

/* Puts the function into the module's export table under its own name; the host finds it by that
   string, so renaming a function changes the interface. */
#define EXPORT(name) __attribute__((export_name(#name)))

/* ---- freestanding helpers --------------------------------------------- */

void* memset(void* dst, int c, unsigned long n) {
    /* The compiler may turn array clears and struct copies into calls to memset and memcpy even in
       freestanding code. Both must therefore exist here with the standard signatures, since the
       module imports nothing. */
    u8* d = (u8*)dst;
    while (n--) *d++ = (u8)c;
    return dst;
}

/* Copies upwards one byte at a time, so the two ranges must not overlap. */
void* memcpy(void* dst, const void* src, unsigned long n) {
    u8* d = (u8*)dst;
    const u8* s = (const u8*)src;
    while (n--) *d++ = *s++;
    return dst;
}

/* The lower bound is tested first. Callers that clamp a cursor to count - 1 rely on a count of at
   least one, because an empty range would give -1. */
static s32 clampi(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* ---- DSP-state record -------------------------------------------------- */

#define REC_SIZE 4240
/* Byte offsets into the record, which is addressed by offset so that no struct padding can shift a
   field. Group tables have 4 nodes x 32 groups: levels fill 2 to 129, followed by one validity
   byte per node at 130 to 133. Colours take three bytes per group, 384 in all, so 266 to 649. */
#define R_VOLUME 0
#define R_GROUP_LEVELS 2
#define R_GROUP_LEVELS_VALID 130
#define R_GROUP_CONFIG 134
#define R_GROUP_CONFIG_VALID 262
#define R_GROUP_COLOR 266
#define R_GROUP_COLOR_VALID 650
#define R_MUTE 654
#define R_SLOT 785
#define R_SLOT_USED 786
#define R_SLOT_USED_VALID 790
#define R_DEBUG_SHOW 808
#define R_DEBUG_ENABLED 809
#define R_PROTO 819
#define R_HANDSHAKE 820
#define R_FW_VERSION 821
#define R_DEVICE_ID 833
#define R_DEVICE_ID_VALID 834
#define R_PANEL_BOOT 835
#define R_A2B_ROLE 836
#define R_DSP_HW 837
#define R_DSP_SERIAL 838
#define R_RMS_PEAK 936
#define R_RMS_SAMPLES 948
#define R_PEAK_BAR 961
#define R_PEAK_SAMPLES 964
#define R_OUT_CONFIG 968
#define R_OUT_CONFIG_VALID 980
#define R_OUT_BRIDGED 3996
#define R_OUT_BRIDGED_VALID 4008
#define R_CONNECTED 4009
#define R_LINK_PACKETS 4016
#define R_BT_A2DP 4020
#define R_BT_PLAY 4024
#define R_BT_POS 4026
#define R_BT_LEN 4028
#define R_BT_TITLE 4032
#define R_BT_ARTIST 4096
#define R_BT_TEXT3 4160
#define R_SHUTDOWN 4224
#define R_SHUTDOWN_REASON 4225
#define R_SHUTDOWN_SECONDS 4226
/* Four sources: 12-byte entries at 1058 to 1105, then four 16-bit thresholds in dB, four 16-bit
   hold times in ms and one validity byte at 1122. The entries are derived from the other two
   tables by src_store, so the three must be written together. */
#define R_SRC_DETECT 1058
#define R_SRC_SENS 1106
#define R_SRC_HOLD 1114
#define R_SRC_VALID 1122

/* The host writes this memory directly between calls, so values read from it can be out of range
   and are clamped or checked where they are used. */
static u8 rec[REC_SIZE];
/* Row by row, one RGB565 value per pixel: pixel (x, y) is at y * 240 + x. */
static u16 fb[240 * 240];

/* Little-endian and unsigned, put together from bytes so that alignment does not matter. Signed
   fields need a cast to s16 at the caller, as src_sens and the EQ gain do. */
static u16 rd16(int off) { return (u16)(rec[off] | (rec[off + 1] << 8)); }
static void wr16(int off, u16 v) {
    rec[off] = (u8)v;
    rec[off + 1] = (u8)(v >> 8);
}
static u32 rd32(int off) {
    return (u32)rec[off] | ((u32)rec[off + 1] << 8) | ((u32)rec[off + 2] << 16) | ((u32)rec[off + 3] << 24);
}

/* ---- pages -------------------------------------------------------------- */

enum {
    /* These numbers leave the module through rc_current_page, so they are part of the host
       interface and must stay as they are. PG_TUNING and PG_INFO never enter the page list; they
       name the overlays that open on top of it. */
    PG_MAIN = 0,
    PG_GROUP = 1,
    PG_TUNING = 2,
    PG_PRESET = 3,
    PG_POWER = 4,
    PG_CHANNEL = 5,
    PG_SETTINGS = 8,
    PG_INFO = 9,
    PG_BT = 10,
    PG_DEBUG = 11,
    PG_UPDATE = 12,
    PG_POWEROFF = 13
};

/* Main, 4 x 32 groups, Preset, Bluetooth, Power, Channel, Settings and Debug
 * make 135 entries at most. */
#define MAX_PAGES 136
/* Node and group tell the group pages apart; they are 0 for every other page, so that comparing
   all three fields identifies a page. */
typedef struct {
    u8 code, node, group;
} Page;
static Page pages[MAX_PAGES];
static int npages;
/* Index into pages. It is meaningful only while npages is above 0, and rebuild_pages sets it again
   whenever the list changes. */
static int sel;

/* ---- settings ----------------------------------------------------------- */

enum {
    /* The order is shared with settings_start and setting_range, which are filled by position. A
       new setting needs an entry at the same place in both. */
    S_BRIGHT,
    S_IDLE,
    S_ENC_DIR,
    S_START,
    S_TOUCH,
    S_BT_PAGE,
    S_VOL_ON_BT,
    S_POWER_PAGE,
    S_CHANNEL_PAGE,
    S_POWER_OVERLAY,
    S_POWER_RATE,
    S_OUTPUT_RATE,
    S_TOUCH_MUTE,
    S_CLICK_MUTE,
    S_COUNT
};
static s32 settings[S_COUNT];
static const s32 settings_start[S_COUNT] = {80, 30, 0, 0, 1, 1, 0, 1, 1, 0, 50, 50, 0, 1};

/* Arc styles: span index (270/320/360), gradient, caps, animation, thickness
 * index (MED/THIN/THICK), colour index (AUTO, CYAN, BLUE, GREEN, AMBER,
 * MAGENTA, WHITE). Entry 0 is the master ring, 1 + 32 x node + group the
 * group rings. */
#define ARC_COUNT 129
/* The second index is the knob number that K_ARC menu items carry in target, with its upper limits
   in arc_max. */
static u8 arcs[ARC_COUNT][6];
/* The ring the arc menu items act on. It is chosen when the Master menu or a group's menu is
   entered, because the items themselves only know the knob. */
static int cur_arc;

/* ---- edit mailbox ------------------------------------------------------- */

static u32 ev_type, ev_value, ev_byte;
/* A single slot: an event raised before the host has fetched the previous one replaces it. Type 0
   means empty. The masks keep value to 16 bits and byte to 8, so that rc_take_event_packed can
   join the three without overlap. */
static void raise_event(u32 type, u32 value, u32 byte) {
    ev_type = type;
    ev_value = value & 0xFFFF;
    ev_byte = byte & 0xFF;
}

/* ---- UI state ----------------------------------------------------------- */

static int demo, demo_mute, demo_vol, demo_slot;
static int info_open, info_row;
/* the module's own input diagnostics, shown in the info overlay */
static u32 diag_enc, diag_btn, diag_tap, diag_tevt;
static int diag_tap_x, diag_tap_y;
static int cur_source;
static int info_rows(int* ids);
/* Must cover the highest row id plus one. The ids run from 0 to INFO_ARTIST, which is 27, so 28
   rows can occur. */
#define INFO_ROWS_MAX 30
static int tuning_open, tuning_inputs;
static int tuning_back(void);
static void tuning_encoder(int delta);
static void tuning_click(void);
static void tuning_touch(int x, int y);
static void tuning_reset(void);
static void tuning_open_side(int inputs);
/* The level last drawn and the control it belonged to. A value of -1 means nothing has been drawn
   yet, so the first frame shows its target at once. */
static int shown_level = -1, shown_key = -1; /* value animation */
static int anim_active;

#define MENU_DEPTH 5
enum { M_ROOT, M_GENERAL, M_TUNING, M_DETECT, M_MASTER, M_OUTPUT, M_POWER, M_BT, M_ARC, M_SOURCE };
/* One slot per open level. menu_title_idx of a level is the row in its parent that opened it,
   which page_settings uses to find the title. */
static int menu_stack[MENU_DEPTH], menu_cursor[MENU_DEPTH], menu_title_idx[MENU_DEPTH], menu_depth;
/* menu_acc collects encoder counts that do not yet make a full menu step. */
static int menu_editing, menu_acc;

/* The oldest bar is at index 0 and the newest at 95; rc_render shifts the array when the sample
   counter in the record changes. */
static u8 power_hist[96];
static u32 last_peak_samples;
static int chan_bar[12];

/* The hash of the last frame drawn. have_view is 0 after rc_init, which forces the first rc_render
   to draw whatever the hash is. */
static u32 last_view_hash;
static int have_view;

/* ---- page list ---------------------------------------------------------- */

static int group_has_page(int node, int group) {
    /* Bit 1 of the group's config byte asks for a page, but it counts only once the node's
       validity byte is 1. */
    return rec[R_GROUP_CONFIG_VALID + node] == 1 && (rec[R_GROUP_CONFIG + 32 * node + group] & 2);
}

/* Builds the page list from the record and the settings in a fixed order, then finds the page that
   was selected before. A shutdown leaves only the power-off page; otherwise, outside demo mode, a
   completed handshake with a protocol other than 1 leaves only the update page. The shutdown test
   comes first and wins when both hold. */
static void rebuild_pages(void) {
    /* Code 0xFF matches no page, so without an earlier selection the search below finds nothing
       and the first page stays selected. */
    Page prev = {0xFF, 0, 0};
    if (sel >= 0 && sel < npages) prev = pages[sel];
    npages = 0;
    int collapsed = 0;
    if (rec[R_SHUTDOWN]) {
        pages[npages++] = (Page){PG_POWEROFF, 0, 0};
        collapsed = 1;
    } else if (!demo && (rec[R_HANDSHAKE] & 1) && rec[R_PROTO] != 1) {
        pages[npages++] = (Page){PG_UPDATE, 0, 0};
        collapsed = 1;
    } else {
        pages[npages++] = (Page){PG_MAIN, 0, 0};
        for (int node = 0; node < 4; node++)
            for (int g = 0; g < 32; g++)
                if (group_has_page(node, g)) pages[npages++] = (Page){PG_GROUP, (u8)node, (u8)g};
        pages[npages++] = (Page){PG_PRESET, 0, 0};
        if (settings[S_BT_PAGE]) pages[npages++] = (Page){PG_BT, 0, 0};
        if (settings[S_POWER_PAGE]) pages[npages++] = (Page){PG_POWER, 0, 0};
        if (settings[S_CHANNEL_PAGE]) pages[npages++] = (Page){PG_CHANNEL, 0, 0};
        pages[npages++] = (Page){PG_SETTINGS, 0, 0};
        if (rec[R_DEBUG_ENABLED]) pages[npages++] = (Page){PG_DEBUG, 0, 0};
    }
    /* The search goes by identity and not by index. When a group page ahead of Settings
       disappears, Settings moves one place down and stays selected; when the selected page itself
       is gone, the selection falls back to index 0. */
    sel = 0;
    for (int i = 0; i < npages; i++)
        if (pages[i].code == prev.code && pages[i].node == prev.node && pages[i].group == prev.group) sel = i;
    /* With a single forced page left, an open overlay would go on taking the input, so both are
       closed. */
    if (collapsed) {
        tuning_open = 0;
        info_open = 0;
    }
    /* Any rebuild with no overlay open throws the settings menu back to its root. Code that
       rebuilds from inside the menu has to save and restore its position, as menu_encoder does. */
    if (!tuning_open && !info_open) {
        /* the settings menu returns to its root */
        menu_editing = 0;
        menu_acc = 0;
        menu_depth = 0;
        menu_stack[0] = M_ROOT;
    }
}

static int selected_code(void) { return npages ? pages[sel].code : PG_MAIN; }

/* ---- settings menu ------------------------------------------------------ */

enum { K_VALUE, K_SUB, K_BACK, K_ACTION, K_ARC, K_SOURCE };
enum { A_TUNE_OUT, A_TUNE_IN, A_INFO };
/* One menu row. The meaning of target depends on kind, and the label is only pointed to: it is
   either a literal or an entry of root_labels, which build_root rewrites. */
typedef struct {
    const char* label;
    u8 kind;
    u8 target; /* setting id, menu id, action id or arc knob */
    u8 arg;    /* group entry: arc index - 1 */
} Item;

static const Item menu_general[] = {{"BRIGHT", K_VALUE, S_BRIGHT, 0},   {"IDLE", K_VALUE, S_IDLE, 0},
                                    {"ENC DIR", K_VALUE, S_ENC_DIR, 0}, {"START", K_VALUE, S_START, 0},
                                    {"TOUCH", K_VALUE, S_TOUCH, 0},     {"BACK", K_BACK, 0, 0}};
static const Item menu_tuning[] = {
    {"OUTPUT >", K_ACTION, A_TUNE_OUT, 0}, {"INPUT >", K_ACTION, A_TUNE_IN, 0}, {"BACK", K_BACK, 0, 0}};
/* Here arg is the source number 0 to 3. menu_activate copies it to cur_source, so the four rows
   can share one submenu. */
static const Item menu_detect[] = {{"BT >", K_SUB, M_SOURCE, 0},
                                   {"USB >", K_SUB, M_SOURCE, 1},
                                   {"SPDIF >", K_SUB, M_SOURCE, 2},
                                   {"A2B >", K_SUB, M_SOURCE, 3},
                                   {"BACK", K_BACK, 0, 0}};
static const Item menu_source[] = {{"SENS", K_SOURCE, 0, 0}, {"HOLD", K_SOURCE, 1, 0}, {"BACK", K_BACK, 0, 0}};

/* ---- source detect ------------------------------------------------------ */

#define SRC_SENS_DEFAULT (-50)
#define SRC_HOLD_DEFAULT 2000

/* The threshold is stored as a signed 16-bit number, hence the cast; without it -50 would read as
   65486. */
static int src_sens(int source) { return (s16)rd16(R_SRC_SENS + 2 * source); }
static int src_hold(int source) { return rd16(R_SRC_HOLD + 2 * source); }

/* Stores one source's values and its 12-byte entry: the threshold as
 * round(10^(dB/20) * 2^24) and the hold time in samples at 96 kHz, both
 * big-endian. */
static void src_store(int source, int db, int ms) {
    /* A power of ten by repeated multiplication or division, since there is no maths library to
       call. For -50 dB lin ends near 0.0031623, and times 2^24 plus one half this gives a
       threshold of 53054, or 0x0000CF3E. */
    double lin = 1.0;
    const double step = 1.1220184543019633; /* 10^(1/20) */
    for (int i = 0; i < (db < 0 ? -db : db); i++) lin = db < 0 ? lin / step : lin * step;
    u32 threshold = (u32)(lin * 16777216.0 + 0.5);
    /* 96 samples per millisecond: 2000 ms give 192000, stored as 02 EE 00. The longest time the
       menu allows, 8000 ms, gives 768000 and still fits the three bytes written below. The product
       is formed in 64 bits so that it cannot overflow before the division. */
    u32 hold = (u32)(((unsigned long long)ms * 96000u + 496u) / 1000u);
    u8* e = rec + R_SRC_DETECT + 12 * source;
    e[0] = (u8)(threshold >> 24);
    e[1] = (u8)(threshold >> 16);
    e[2] = (u8)(threshold >> 8);
    e[3] = (u8)threshold;
    e[4] = 0;
    e[5] = (u8)(hold >> 16);
    e[6] = (u8)(hold >> 8);
    e[7] = (u8)hold;
    /* The plain values are kept beside the entry, because the menu shows and steps these and never
       reads the entry back. */
    wr16(R_SRC_SENS + 2 * source, (u16)(s16)db);
    wr16(R_SRC_HOLD + 2 * source, (u16)ms);
}

/* Without values from the amplifier the module starts every source from its
 * default entry. */
static void src_fill_defaults(void) {
    /* Values that are already valid stay untouched. Otherwise all four sources get -50 dB and 2000
       ms and are marked valid, which is what allows the SENS and HOLD rows to be edited
       afterwards. */
    if (rec[R_SRC_VALID] == 1) return;
    for (int s = 0; s < 4; s++) src_store(s, SRC_SENS_DEFAULT, SRC_HOLD_DEFAULT);
    rec[R_SRC_VALID] = 1;
}
static const Item menu_master[] = {{"SPAN", K_ARC, 0, 0},
                                   {"GRADIENT", K_ARC, 1, 0},
                                   {"CAPS", K_ARC, 2, 0},
                                   {"ANIM", K_ARC, 3, 0},
                                   {"THICK", K_ARC, 4, 0},
                                   {"COLOR", K_ARC, 5, 0},
                                   {"POWER", K_VALUE, S_POWER_OVERLAY, 0},
                                   {"RATE", K_VALUE, S_POWER_RATE, 0},
                                   {"TOUCH MUTE", K_VALUE, S_TOUCH_MUTE, 0},
                                   {"CLICK MUTE", K_VALUE, S_CLICK_MUTE, 0},
                                   {"BACK", K_BACK, 0, 0}};
static const Item menu_output[] = {
    {"PAGE", K_VALUE, S_CHANNEL_PAGE, 0}, {"RATE", K_VALUE, S_OUTPUT_RATE, 0}, {"BACK", K_BACK, 0, 0}};
static const Item menu_power[] = {
    {"PAGE", K_VALUE, S_POWER_PAGE, 0}, {"RATE", K_VALUE, S_POWER_RATE, 0}, {"BACK", K_BACK, 0, 0}};
static const Item menu_bt[] = {
    {"BT PAGE", K_VALUE, S_BT_PAGE, 0}, {"VOL ON BT", K_VALUE, S_VOL_ON_BT, 0}, {"BACK", K_BACK, 0, 0}};
static const Item menu_arc[] = {{"SPAN", K_ARC, 0, 0}, {"GRADIENT", K_ARC, 1, 0}, {"CAPS", K_ARC, 2, 0},
                                {"ANIM", K_ARC, 3, 0}, {"THICK", K_ARC, 4, 0},    {"COLOR", K_ARC, 5, 0},
                                {"BACK", K_BACK, 0, 0}};

static const char* group_names[11] = {"FRONT LEFT", "FRONT RIGHT", "REAR LEFT", "REAR RIGHT", "RURERI", "SUB FRONT",
                                      "SUB REAR",   "SUB MONO",    "FRONT",     "REAR",       "SUB"};
/* Group numbers without a name, 11 to 31, show as a question mark. */
static const char* group_name(int g) { return g >= 0 && g < 11 ? group_names[g] : "?"; }

/* Eight fixed rows leave room for 13 group rows; further group pages exist but get no entry in
   this menu. */
#define ROOT_MAX 21
static Item root_items[ROOT_MAX];
static char root_labels[ROOT_MAX][20];

static int str_len(const char* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}
/* Appends to a string that must already be terminated. cap is the size of the whole destination
   including the final zero, so a cap of 24 keeps at most 23 characters and cuts the rest. */
static char* str_cat(char* dst, const char* src, int cap) {
    int n = str_len(dst);
    while (*src && n < cap - 1) dst[n++] = *src++;
    dst[n] = 0;
    return dst;
}
/* Collects the digits from the last to the first and then reverses them. The do-while makes 0 come
   out as one digit. Ten digits are the most a 32-bit value has, so 12 bytes are enough for out. */
static void fmt_uint(char* out, u32 v) {
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = 0; i < n; i++) out[i] = tmp[n - 1 - i];
    out[n] = 0;
}
static void cat_uint(char* dst, u32 v, int cap) {
    char t[12];
    fmt_uint(t, v);
    str_cat(dst, t, cap);
}

/* Rewrites the shared root rows on every call, so the list follows the current page list and
   pointers from an earlier call see the new content. It always returns at least the eight fixed
   rows. */
static int build_root(void) {
    static const Item fixed[] = {{"GENERAL >", K_SUB, M_GENERAL, 0}, {"TUNING >", K_SUB, M_TUNING, 0},
                                 {"DETECT >", K_SUB, M_DETECT, 0},   {"MASTER >", K_SUB, M_MASTER, 0},
                                 {"OUTPUT >", K_SUB, M_OUTPUT, 0},   {"POWER >", K_SUB, M_POWER, 0},
                                 {"BT >", K_SUB, M_BT, 0},           {"INFO >", K_ACTION, A_INFO, 0}};
    int n = 0;
    /* The limit is the length of the fixed table above and has to change with it. */
    for (; n < 8; n++) root_items[n] = fixed[n];
    /* one entry per group page; the list is cut at its capacity */
    for (int i = 0; i < npages && n < ROOT_MAX; i++) {
        if (pages[i].code != PG_GROUP) continue;
        root_labels[n][0] = 0;
        if (pages[i].node) {
            str_cat(root_labels[n], "S", 20);
            cat_uint(root_labels[n], pages[i].node, 20);
            str_cat(root_labels[n], " ", 20);
        }
        str_cat(root_labels[n], group_name(pages[i].group), 20);
        str_cat(root_labels[n], " >", 20);
        /* Node 1, group 2 becomes "S1 REAR LEFT >" with arg 34; menu_activate adds 1 and edits
           ring 35, as ring 0 is the master. The largest arg is 127, so it fits a byte. */
        root_items[n] = (Item){root_labels[n], K_SUB, M_ARC, (u8)(32 * pages[i].node + pages[i].group)};
        n++;
    }
    return n;
}

/* Returns the rows of a menu and stores their number. Any id without a table of its own gives the
   root list, which is built afresh by the call. */
static const Item* menu_items(int menu, int* count) {
/* Takes the length from sizeof, so it works on the arrays themselves and not on pointers to them. */
#define RET(arr)                               \
    do {                                       \
        *count = sizeof(arr) / sizeof(arr[0]); \
        return arr;                            \
    } while (0)
    switch (menu) {
        case M_GENERAL:
            RET(menu_general);
        case M_TUNING:
            RET(menu_tuning);
        case M_DETECT:
            RET(menu_detect);
        case M_SOURCE:
            RET(menu_source);
        case M_MASTER:
            RET(menu_master);
        case M_OUTPUT:
            RET(menu_output);
        case M_POWER:
            RET(menu_power);
        case M_BT:
            RET(menu_bt);
        case M_ARC:
            RET(menu_arc);
        default:
            *count = build_root();
            return root_items;
    }
#undef RET
}

typedef struct {
    s32 lo, hi, step;
} Range;
/* Lowest value, highest value and size of one step, by setting id. The two rates, for example, go
   from 20 to 2000 in steps of 10. */
static const Range setting_range[S_COUNT] = {{1, 100, 1},    {0, 600, 10},   {0, 1, 1}, {0, 4, 1}, {0, 1, 1},
                                             {0, 1, 1},      {0, 1, 1},      {0, 1, 1}, {0, 1, 1}, {0, 1, 1},
                                             {20, 2000, 10}, {20, 2000, 10}, {0, 1, 1}, {0, 1, 1}};
/* Highest index of each ring knob: three spans, four on/off or two-way knobs reduced to 0 and 1
   where they apply, three thicknesses and seven colours. */
static const u8 arc_max[6] = {2, 1, 1, 1, 2, 6};

/* Writes the text shown beside a row; out must hold 24 bytes. Rows that open something or go back
   leave it empty. Indices into the name tables are clamped first, so an odd stored value still
   yields a name. */
static void item_value(const Item* it, char* out) {
    static const char* start_names[5] = {"MAIN", "PRESET", "POWER", "CHANNEL", "BT"};
    static const char* span_names[3] = {"270", "320", "360"};
    static const char* thick_names[3] = {"MED", "THIN", "THICK"};
    static const char* color_names[7] = {"AUTO", "CYAN", "BLUE", "GREEN", "AMBER", "MAGENTA", "WHITE"};
    out[0] = 0;
    if (it->kind == K_ARC) {
        int v = arcs[cur_arc][it->target];
        if (it->target == 0)
            str_cat(out, span_names[clampi(v, 0, 2)], 24);
        else if (it->target == 4)
            str_cat(out, thick_names[clampi(v, 0, 2)], 24);
        else if (it->target == 5)
            str_cat(out, color_names[clampi(v, 0, 6)], 24);
        else
            str_cat(out, v ? "ON" : "OFF", 24);
        return;
    }
    if (it->kind == K_SOURCE) {
        /* Without valid source data the row shows dashes, matching menu_activate, which refuses to
           edit it. */
        if (rec[R_SRC_VALID] != 1) {
            str_cat(out, "--", 24);
        } else if (it->target == 0) {
            int db = src_sens(cur_source);
            if (db < 0) str_cat(out, "-", 24);
            cat_uint(out, (u32)(db < 0 ? -db : db), 24);
            str_cat(out, " dB", 24);
        } else {
            /* Seconds with one decimal, cut and not rounded: 2050 ms shows as 2.0 s. */
            int ms = src_hold(cur_source);
            cat_uint(out, (u32)(ms / 1000), 24);
            str_cat(out, ".", 24);
            cat_uint(out, (u32)((ms / 100) % 10), 24);
            str_cat(out, " s", 24);
        }
        return;
    }
    if (it->kind != K_VALUE) return;
    s32 v = settings[it->target];
    switch (it->target) {
        case S_BRIGHT:
            cat_uint(out, (u32)v, 24);
            str_cat(out, "%", 24);
            break;
        case S_IDLE:
            if (!v)
                str_cat(out, "ALWAYS", 24);
            else {
                cat_uint(out, (u32)v, 24);
                str_cat(out, "S", 24);
            }
            break;
        case S_ENC_DIR:
            str_cat(out, v ? "REV" : "NORM", 24);
            break;
        case S_START:
            str_cat(out, start_names[clampi(v, 0, 4)], 24);
            break;
        case S_POWER_RATE:
        case S_OUTPUT_RATE:
            cat_uint(out, (u32)v, 24);
            str_cat(out, "MS", 24);
            break;
        default:
            str_cat(out, v ? "ON" : "OFF", 24);
            break;
    }
}

/* Carries out the selected row. The cursor is clamped first because the root list can have become
   shorter since it was set. */
static void menu_activate(void) {
    int count;
    int menu = menu_stack[menu_depth];
    const Item* items = menu_items(menu, &count);
    int cur = clampi(menu_cursor[menu_depth], 0, count - 1);
    const Item* it = &items[cur];
    switch (it->kind) {
        case K_VALUE:
        case K_ARC:
            menu_editing = 1;
            break;
        case K_SOURCE:
            if (rec[R_SRC_VALID] == 1) menu_editing = 1;
            break;
        case K_SUB:
            /* Entering a submenu sets the stack, the cursor and the title row of the new level
               together; page_settings and menu_encoder rely on all three. At the depth limit
               nothing happens. */
            if (menu_depth + 1 < MENU_DEPTH) {
                menu_depth++;
                menu_stack[menu_depth] = it->target;
                menu_cursor[menu_depth] = 0;
                menu_title_idx[menu_depth] = cur;
                /* The choice of ring or source is made here, on entry, since the rows inside the
                   submenu carry only the knob number. */
                if (it->target == M_ARC) cur_arc = 1 + it->arg;
                if (it->target == M_MASTER) cur_arc = 0;
                if (it->target == M_DETECT) src_fill_defaults();
                if (it->target == M_SOURCE) cur_source = it->arg;
            }
            break;
        case K_BACK:
            if (menu_depth > 0)
                menu_depth--;
            else
                cur_arc = 0;
            break;
        case K_ACTION:
            if (it->target == A_INFO) {
                info_open = 1;
                info_row = 0;
            } else {
                tuning_open = 1;
                tuning_inputs = it->target == A_TUNE_IN;
            }
            break;
        default:
            break;
    }
}

static void page_step(int forward);

/* Undoes one thing per call: first it ends editing, then it goes up one level, and at the root it
   leaves Settings for the next page in the list. */
static void menu_back(void) {
    if (menu_editing) {
        menu_editing = 0;
        return;
    }
    if (menu_depth > 0) {
        menu_depth--;
        return;
    }
    info_open = 0;
    menu_depth = 0;
    menu_cursor[0] = 0;
    page_step(1);
}

/* Two encoder counts make one step. The remainder is kept with its sign: a first count of -1 gives
   step 0 and leaves -1, and a second one brings the sum to -2 and moves by -1. A count in the
   other direction cancels a pending one. */
static void menu_encoder(int delta) {
    menu_acc += delta;
    int step = menu_acc / 2;
    menu_acc -= step * 2;
    if (!step) return;
    int count;
    const Item* items = menu_items(menu_stack[menu_depth], &count);
    int cur = clampi(menu_cursor[menu_depth], 0, count - 1);
    if (!menu_editing) {
        menu_cursor[menu_depth] = clampi(cur + step, 0, count - 1);
        return;
    }
    const Item* it = &items[cur];
    if (it->kind == K_ARC) {
        /* Knobs stop at their ends and do not wrap. */
        arcs[cur_arc][it->target] = (u8)clampi(arcs[cur_arc][it->target] + step, 0, arc_max[it->target]);
    } else if (it->kind == K_SOURCE) {
        /* The data can lose its validity while a row is being edited, so it is checked again
           before anything is written. */
        if (rec[R_SRC_VALID] != 1) return;
        int db = src_sens(cur_source), ms = src_hold(cur_source);
        /* One step is 1 dB between -80 and -25, or 100 ms between 200 and 8000. Both values go to
           src_store, which rewrites the whole entry from them. */
        if (it->target == 0)
            db = clampi(db + step, -80, -25);
        else
            ms = clampi(ms + 100 * step, 200, 8000);
        src_store(cur_source, db, ms);
    } else if (it->kind == K_VALUE) {
        const Range* r = &setting_range[it->target];
        settings[it->target] = clampi(settings[it->target] + step * r->step, r->lo, r->hi);
        /* These three settings add or remove pages. The rebuild would end editing and return to
           the root menu, so both are put back afterwards; the stack entries above the root survive
           a rebuild, which makes restoring the depth sufficient. */
        if (it->target == S_BT_PAGE || it->target == S_POWER_PAGE || it->target == S_CHANNEL_PAGE) {
            int editing = menu_editing, depth = menu_depth;
            rebuild_pages();
            menu_editing = editing;
            menu_depth = depth;
        }
    }
}

/* ---- encoder on the pages ----------------------------------------------- */

static int cur_volume(void) { return demo ? demo_vol : clampi(rec[R_VOLUME], 0, 120); }
/* Demo mode has its own volume, slot and mute, so turning the encoder there leaves the record's
   values alone. Volume counts half dB from 0 to 120, where 120 is 0 dB. */
static int cur_slot(void) { return demo ? demo_slot : clampi(rec[R_SLOT], 0, 3); }
static int cur_mute(void) { return demo ? demo_mute : rec[R_MUTE] != 0; }

/* Going back adds npages - 1, which keeps the sum from turning negative before the modulo: with
   five pages, index 0 goes to 4. With a single page, such as power-off, nothing moves. */
static void page_step(int forward) {
    if (npages < 2) return;
    sel = (sel + (forward ? 1 : npages - 1)) % npages;
}

/* Encoder on any page except Settings: volume, group level or preset slot is changed and reported
   as event 1, 2 or 3; the remaining pages just turn over, one page per call whatever the size of
   delta. */
static void encoder_pages(int delta) {
    int code = npages ? pages[sel].code : PG_MAIN;
    if (code == PG_MAIN) {
        int v = clampi(cur_volume() + delta, 0, 120);
        /* At either end of the range the clamped value equals the old one, so no event is raised. */
        if (v != cur_volume()) {
            if (demo)
                demo_vol = v;
            else
                rec[R_VOLUME] = (u8)v;
            raise_event(1, (u32)v, 0);
        }
    } else if (code == PG_GROUP) {
        int node = pages[sel].node, g = pages[sel].group;
        int idx = R_GROUP_LEVELS + 32 * node + g;
        int old = clampi(rec[idx], 0, 120);
        /* Groups store attenuation in half dB, so a positive delta is subtracted: from 24 (-12.0
           dB) a delta of 3 gives 21 (-10.5 dB). */
        int v = clampi(old - delta, 0, 120);
        if (v != old) {
            rec[idx] = (u8)v;
            raise_event(2, (u32)g, (u32)v);
        }
    } else if (code == PG_PRESET) {
        if (rec[R_SLOT_USED_VALID] != 1) return;
        int s = cur_slot();
        /* Adding 3 modulo 4 is one step back without a negative number. */
        int dir = delta > 0 ? 1 : 3;
        /* Looks at the three other slots in the direction of travel and stops at the first one in
           use. With slots 0 and 2 used, a step up from 0 passes 1 and lands on 2. If none of them
           is used, the current slot is kept. */
        for (int i = 0; i < 3; i++) {
            s = (s + dir) % 4;
            if (rec[R_SLOT_USED + s]) break;
        }
        if (!rec[R_SLOT_USED + s]) s = cur_slot();
        if (demo)
            demo_slot = s;
        else
            rec[R_SLOT] = (u8)s;
        raise_event(3, (u32)s, 0);
    } else {
        page_step(delta > 0);
    }
}

/* ---- exports: lifecycle ------------------------------------------------- */

EXPORT(rc_dsp_state_size) int rc_dsp_state_size(void) { return REC_SIZE; }
/* Record and framebuffer are static, so the host can ask for the addresses once and keep them.
   They are byte offsets into the module's linear memory. */
EXPORT(rc_dsp_state_ptr) int rc_dsp_state_ptr(void) { return (int)(unsigned long)rec; }
EXPORT(rc_framebuffer) int rc_framebuffer(void) { return (int)(unsigned long)fb; }

/* Brings the whole module to a defined start and must run before the other exports are of use:
   until then the page list is empty. The record is cleared and given enough content to show a
   working panel without any device. */
EXPORT(rc_init) void rc_init(void) {
    memset(rec, 0, sizeof rec);
    /* 102 is 18 half-dB steps below 120, so -9.0 dB; the group level 24 below is an attenuation of
       12.0 dB. */
    rec[R_VOLUME] = 102;
    rec[R_GROUP_LEVELS] = 24;
    /* The page bit for group 0 of node 0. Together with the default settings the list becomes
       Main, this group, Preset, Bluetooth, Power, Channel and Settings. */
    rec[R_GROUP_CONFIG] = 2;
    rec[R_GROUP_LEVELS_VALID] = 1;
    rec[R_GROUP_CONFIG_VALID] = 1;
    rec[R_SLOT] = 0;
    rec[R_SLOT_USED] = 1;
    rec[R_SLOT_USED_VALID] = 1;
    /* Protocol 1 with the handshake bit set keeps the update page away, and the connected flag
       further down keeps the waiting screen away. */
    rec[R_PROTO] = 1;
    rec[R_HANDSHAKE] = 1;
    /* Nine bytes: eight characters and the terminating zero. */
    memcpy(rec + R_FW_VERSION, "26.06.00", 9);
    rec[R_CONNECTED] = 1;
    for (int i = 0; i < S_COUNT; i++) settings[i] = settings_start[i];
    for (int a = 0; a < ARC_COUNT; a++) {
        arcs[a][0] = 0; /* 270 degrees */
        arcs[a][1] = 1;
        arcs[a][2] = 1;
        arcs[a][3] = 1;
        arcs[a][4] = 0; /* medium */
        arcs[a][5] = 0; /* automatic colour */
    }
    cur_arc = 0;
    ev_type = ev_value = ev_byte = 0;
    demo = 0;
    info_open = info_row = 0;
    diag_enc = diag_btn = diag_tap = diag_tevt = 0;
    diag_tap_x = diag_tap_y = 0;
    cur_source = 0;
    tuning_open = tuning_inputs = 0;
    tuning_reset();
    shown_level = shown_key = -1;
    anim_active = 0;
    menu_depth = 0;
    menu_stack[0] = M_ROOT;
    for (int i = 0; i < MENU_DEPTH; i++) menu_cursor[i] = 0;
    menu_editing = menu_acc = 0;
    memset(power_hist, 0, sizeof power_hist);
    last_peak_samples = 0;
    for (int i = 0; i < 12; i++) chan_bar[i] = 0;
    /* Forgets the last frame, so the next rc_render draws even if the hash should match. */
    have_view = 0;
    /* An empty list makes rebuild_pages ignore the old selection and start on the first page. The
       rebuild comes last because it reads the record, the settings and the demo flag set above. */
    npages = 0;
    sel = 0;
    rebuild_pages();
}

/* To be called after the record has changed in a way that affects the list, such as group
   configuration, handshake, shutdown or the debug flag. rc_render does not rebuild the list
   itself. */
EXPORT(rc_rebuild_pages) void rc_rebuild_pages(void) { rebuild_pages(); }

EXPORT(rc_set_panel_settings)
void rc_set_panel_settings(int brightness, int bt, int power, int channel, int overlay, int reverse) {
    /* Compared before the new values are stored. The list is rebuilt only when a page flag really
       changes, since a rebuild would also throw the user out of an open submenu. */
    int flags_changed = (settings[S_BT_PAGE] != (bt != 0)) || (settings[S_POWER_PAGE] != (power != 0)) ||
                        (settings[S_CHANNEL_PAGE] != (channel != 0));
    settings[S_BRIGHT] = clampi(brightness, 1, 100);
    settings[S_BT_PAGE] = bt != 0;
    settings[S_POWER_PAGE] = power != 0;
    settings[S_CHANNEL_PAGE] = channel != 0;
    settings[S_POWER_OVERLAY] = overlay != 0;
    settings[S_ENC_DIR] = reverse != 0;
    if (flags_changed) rebuild_pages();
}

EXPORT(rc_get_brightness) int rc_get_brightness(void) { return settings[S_BRIGHT]; }

EXPORT(rc_set_demo_mode) void rc_set_demo_mode(int on) {
    demo = on != 0;
    /* Entering takes over the current values, so the display does not jump. Leaving copies nothing
       back, and the record's own values show again. */
    if (demo) {
        demo_mute = rec[R_MUTE] != 0;
        demo_vol = clampi(rec[R_VOLUME], 0, 120);
        demo_slot = rec[R_SLOT] > 3 ? 0 : rec[R_SLOT];
    }
    /* Needed because demo mode keeps the update page out of the list. */
    rebuild_pages();
}

EXPORT(rc_enter_tuning) void rc_enter_tuning(int inputs) { tuning_open_side(inputs != 0); }

EXPORT(rc_tuning_modal_active) int rc_tuning_modal_active(void) { return tuning_open; }

/* Reports where input goes: an open overlay first, then the selected page. This can differ from
   what is drawn, as rc_render also has screens for shutdown, debug and waiting that take
   precedence. */
EXPORT(rc_current_page) int rc_current_page(void) {
    if (tuning_open) return PG_TUNING;
    if (info_open) return PG_INFO;
    return npages ? pages[sel].code : 0;
}

EXPORT(rc_page_slot_index) int rc_page_slot_index(void) { return sel; }

/* Describes the last frame drawn: while it is 1 the shown value has not reached its target, and
   further calls of rc_render move it on. */
EXPORT(rc_anim_active) int rc_anim_active(void) { return anim_active; }

/* Fetches and empties the mailbox; 0 means no event. The type is in the top 8 bits, the value in
   the middle 16 and the byte in the low 8. A volume of 60 arrives as 0x01003C00, and band index 4
   of output channel 2 as 0x08000204. */
EXPORT(rc_take_event_packed) unsigned int rc_take_event_packed(void) {
    if (!ev_type) return 0;
    u32 packed = (ev_type << 24) | (ev_value << 8) | ev_byte;
    ev_type = ev_value = ev_byte = 0;
    return packed;
}

/* The same mailbox with separate results: either call empties it for both. The addresses point to
   32-bit words in linear memory, 0 skips that result, and with no event waiting nothing is
   written. */
EXPORT(rc_poll_event) int rc_poll_event(int value_addr, int byte_addr) {
    if (!ev_type) return 0;
    int type = (int)ev_type;
    if (value_addr) *(u32*)(unsigned long)value_addr = ev_value;
    if (byte_addr) *(u32*)(unsigned long)byte_addr = ev_byte;
    ev_type = ev_value = ev_byte = 0;
    return type;
}

/* ---- exports: input ----------------------------------------------------- */

EXPORT(rc_encoder) void rc_encoder(int delta) {
    /* The encoder goes to exactly one receiver: the tuning overlay, then the info overlay, then
       the settings menu, and otherwise the selected page. A delta of 0 is not counted as input. */
    if (!delta) return;
    diag_enc++;
    /* With the direction at NORM the sign is turned round here, once for all receivers: a host
       delta of +1 arrives as -1 and lowers the volume. With REV it passes through unchanged. */
    if (!settings[S_ENC_DIR]) delta = -delta;
    if (tuning_open) {
        tuning_encoder(delta);
        return;
    }
    if (info_open) {
        int ids[INFO_ROWS_MAX];
        /* One row per call, however far the encoder was turned. At least 26 rows always exist, so
           the upper limit is never negative. */
        info_row = clampi(info_row + (delta > 0 ? 1 : -1), 0, info_rows(ids) - 1);
        return;
    }
    if (npages && pages[sel].code == PG_SETTINGS) {
        menu_encoder(delta);
        return;
    }
    encoder_pages(delta);
}

/* The same order of receivers as for the encoder. In the settings menu a click only ends editing,
   as each step has already stored its value; outside the overlays and Settings it goes to the next
   page. */
EXPORT(rc_button_click) void rc_button_click(void) {
    diag_btn++;
    if (tuning_open) {
        tuning_click();
        return;
    }
    if (info_open) {
        info_open = 0;
        return;
    }
    if (npages && pages[sel].code == PG_SETTINGS) {
        if (menu_editing)
            menu_editing = 0;
        else
            menu_activate();
        return;
    }
    page_step(1);
}

/* Leaves one level of whatever is open. On ordinary pages it does nothing. */
EXPORT(rc_back) void rc_back(void) {
    if (tuning_open) {
        tuning_back();
        return;
    }
    if (info_open) {
        info_open = 0;
        return;
    }
    if (npages && pages[sel].code == PG_SETTINGS) menu_back();
}

/* Counts every tap for the info rows, even those that have no effect. Only the tuning overlay and
   the settings menu react to one. */
EXPORT(rc_touch) void rc_touch(int x, int y) {
    diag_tevt++;
    diag_tap++;
    diag_tap_x = x;
    diag_tap_y = y;
    if (tuning_open) {
        tuning_touch(x, y);
        return;
    }
    if (info_open) return;
    if (!npages || pages[sel].code != PG_SETTINGS) return;
    if (menu_editing) {
        menu_editing = 0;
        return;
    }
    int count;
    menu_items(menu_stack[menu_depth], &count);
    /* The top and bottom zones move the cursor by one row and swap with the encoder direction, so
       that at NORM a tap at the top moves down the list. Heights from 84 to 148 activate the
       selected row; x plays no part. */
    int down = settings[S_ENC_DIR] ? (y >= 149) : (y <= 83);
    int up = settings[S_ENC_DIR] ? (y <= 83) : (y >= 149);
    if (down)
        menu_cursor[menu_depth] = clampi(menu_cursor[menu_depth] + 1, 0, count - 1);
    else if (up)
        menu_cursor[menu_depth] = clampi(menu_cursor[menu_depth] - 1, 0, count - 1);
    else
        menu_activate();
}

/* ---- tuning modal ------------------------------------------------------- */

#define R_OUT_ATT 981
/* Per-channel tables for 12 channels. Level, delay and phase have a single validity byte for the
   whole table, while EQ and crossover entries have one per channel, so a channel's filters can be
   editable while another's are not. */
#define R_OUT_ATT_VALID 993
#define R_OUT_DELAY 994
#define R_OUT_DELAY_VALID 1018
#define R_OUT_PHASE 1019
#define R_OUT_PHASE_VALID 1031
#define R_IN_CONFIG 1032
#define R_IN_CONFIG_VALID 1044
#define R_IN_ATT 1045
#define R_IN_ATT_VALID 1057
#define R_IN_EQ 1124
#define R_IN_EQ_VALID 1628
#define R_IN_EQ_BYPASS 1640
#define R_IN_EQ_BYPASS_VALID 1652
#define R_OUT_EQ 1654
#define R_OUT_EQ_VALID 3814
#define R_OUT_EQ_BYPASS 3826
#define R_OUT_EQ_BYPASS_VALID 3838
#define R_OUT_XOVER 3840
#define R_OUT_XOVER_VALID 3984
#define R_IN_SENS_MODE 4237

/* The screens of the tuning overlay: a channel list, a menu for the chosen channel, and below it
   the editors. T_BAND is reached from T_EQLIST, the others from T_MENU. */
enum { T_LIST, T_MENU, T_LEVEL, T_DELAY, T_XOVER, T_EQLIST, T_BAND };
enum { F_FREQ, F_GAIN, F_Q, F_TYPE };         /* band editor fields */
enum { X_FREQ, X_SLOPE, X_TYPE, X_Q, X_BYP }; /* crossover editor fields */
enum { MI_BACK, MI_LEVEL, MI_HIGHPASS, MI_LOWPASS, MI_EQ, MI_DELAY, MI_POLARITY };
/* Row order of the two channel menus; inputs have no crossover, delay or polarity. The lengths 7
   and 3 are repeated in menu_count. */
static const u8 menu_out[7] = {MI_BACK, MI_LEVEL, MI_HIGHPASS, MI_LOWPASS, MI_EQ, MI_DELAY, MI_POLARITY};
static const u8 menu_in[3] = {MI_BACK, MI_LEVEL, MI_EQ};
static const char* menu_labels[7] = {"BACK", "LEVEL", "HIGHPASS", "LOWPASS", "EQ", "DELAY", "POLARITY"};

/* t_kind is 0 for lowpass and 1 for highpass. t_field is shared by two editors, so it holds an F_
   value on the band screen and an X_ value on the crossover screen and is set to the first field
   whenever one of them opens. */
static int t_screen, t_list_cursor, t_menu_cursor, t_eq_cursor, t_channel, t_kind, t_band, t_field;

static void tuning_reset(void) {
    t_screen = T_LIST;
    t_list_cursor = t_menu_cursor = t_eq_cursor = 0;
    t_channel = t_kind = t_band = t_field = 0;
}

/* Starts at the channel list, so no channel picked on the other side is carried over into an
   editor. */
static void tuning_open_side(int inputs) {
    tuning_open = 1;
    tuning_inputs = inputs;
    t_screen = T_LIST;
    t_list_cursor = 0;
}

/* connected channels of the open side, in order */
static int tuning_channels(int* out) {
    /* Writes up to 12 channel indices to out and returns their number. With an invalid
       configuration the number is 0, and the list screen then shows only its BACK row. */
    int n = 0;
    int cfg = tuning_inputs ? R_IN_CONFIG : R_OUT_CONFIG;
    if (rec[tuning_inputs ? R_IN_CONFIG_VALID : R_OUT_CONFIG_VALID] != 1) return 0;
    for (int i = 0; i < 12; i++)
        if (rec[cfg + i]) out[n++] = i;
    return n;
}

/* Turns a configuration code into a class and a position, for example 52 into "HT/MT RL" and 32
   into "SUB MONO". Codes outside the listed ranges give "CH" with no position. out must hold 20
   bytes. */
static void channel_name(int code, char* out) {
    static const char* pos5[5] = {"L", "R", "RL", "RR", "C"};
    static const char* fr[5] = {"FL", "FR", "RL", "RR", "C"};
    static const char* sub[3] = {"L", "R", "MONO"};
    const char *cls = "CH", *pos = 0;
    if (code >= 1 && code <= 5)
        cls = "HT", pos = pos5[code - 1];
    else if (code >= 10 && code <= 14)
        cls = "MT", pos = pos5[code - 10];
    else if (code >= 20 && code <= 24)
        cls = "WO", pos = pos5[code - 20];
    else if (code >= 50 && code <= 54)
        cls = "HT/MT", pos = pos5[code - 50];
    else if (code >= 30 && code <= 32)
        cls = "SUB", pos = sub[code - 30];
    else if (code >= 40 && code <= 44)
        cls = "FR", pos = fr[code - 40];
    else if (code == 60 || code == 61)
        cls = "AUX", pos = pos5[code - 60];
    else if (code == 70 || code == 71)
        cls = "DIGITAL", pos = pos5[code - 70];
    out[0] = 0;
    str_cat(out, cls, 20);
    if (pos) {
        str_cat(out, " ", 20);
        str_cat(out, pos, 20);
    }
}

static int menu_count(void) { return tuning_inputs ? 3 : 7; }
static int menu_item(int i) { return tuning_inputs ? menu_in[i] : menu_out[i]; }
/* Offset of a band's six bytes: frequency in Hz (16 bits), gain in tenths of a dB (signed, 16
   bits), Q in tenths, and type. Inputs have 7 bands per channel and outputs 30, so output channel
   2, band index 5 is at 1654 + 6 * 65 = 2044. */
static int eq_entry(int ch, int band) {
    return tuning_inputs ? R_IN_EQ + 6 * (7 * ch + band) : R_OUT_EQ + 6 * (30 * ch + band);
}
/* EQ list rows: inputs BACK, the bypass toggle, B1..B7; outputs the toggle, B1..B30.
 * Returns -2 for BACK, -1 for the toggle, else the band. */
static int eq_row(int i) { return tuning_inputs ? (i == 0 ? -2 : i - 2) : i - 1; }
/* The row counts follow from eq_row: BACK, toggle and 7 bands for inputs; toggle and 30 bands for
   outputs. */
static int eq_rows(void) { return tuning_inputs ? 9 : 31; }
static int eq_valid(int ch) { return rec[(tuning_inputs ? R_IN_EQ_VALID : R_OUT_EQ_VALID) + ch] == 1; }
/* Two six-byte entries per channel, lowpass first: frequency (16 bits), slope, type, Q in tenths,
   bypass. The highpass of channel 3 is at 3840 + 36 + 6 = 3882. */
static int xover_entry(int ch, int kind) { return R_OUT_XOVER + 12 * ch + 6 * kind; }

/* One encoder step of a frequency: ×103/100 up (at least 1 Hz), ×100/103 down. */
static int freq_step(int f, int delta) {
    /* Works in whole Hz: 1000 goes up to 1030 and back to 1000. Below 34 Hz the 3 % are lost in
       the integer division, so up moves by at least 1: 33 becomes 34. The result always lies
       between 20 and 20000. */
    int n = delta < 0 ? -delta : delta;
    for (int i = 0; i < n; i++) {
        if (delta > 0) {
            int up = f * 103 / 100;
            f = up > f ? up : f + 1;
            if (f < 20) f = 20;
        } else {
            f = f * 100 / 103;
        }
        f = clampi(f, 20, 20000);
    }
    return f;
}

/* band fields per type: PEAK/LOWSHELF/HIGHSHELF all, NOTCH/BANDPASS no gain,
 * TILT no Q, ALLPASS frequency and type only */
static int band_has(int type, int field) {
    if (field == F_FREQ || field == F_TYPE) return 1;
    if (type == 9 || type == 10) return field == F_Q;
    if (type == 11) return field == F_GAIN;
    if (type == 8) return 0;
    return 1;
}
/* Unlisted type codes are handled as 0, the peak filter, so they never index past the name tables
   or the field rules. */
static int band_type(int code) {
    return (code == 1 || code == 2 || code == 8 || code == 9 || code == 10 || code == 11) ? code : 0;
}
/* The order in which the encoder goes through the types; it differs from the numeric order of the
   codes, with 8 at the end. */
static const u8 band_order[7] = {0, 1, 2, 9, 10, 11, 8};
static const u8 xover_types[4] = {3, 4, 5, 6};
static int xover_type(int code) { return code >= 3 && code <= 6 ? code : 3; }
/* Type 3 allows slopes from 6 to 30 in steps of 6, the other types only 12 and 24. Returns the
   number of entries, and the list itself is static. */
static int slope_list(int type, const u8** list) {
    static const u8 butter[5] = {6, 12, 18, 24, 30}, other[2] = {12, 24};
    if (type == 3) {
        *list = butter;
        return 5;
    }
    *list = other;
    return 2;
}

/* Moves a cursor on the list screens and changes the record in the editors. Values are written
   straight into the record, and an event with the channel is raised only when something changed;
   the host reads the new value from there. Data not marked valid is never edited. */
static void tuning_encoder(int delta) {
    int ch = t_channel;
    switch (t_screen) {
        case T_LIST: {
            int list[12];
            int n = tuning_channels(list);
            /* The upper limit is n and not n - 1, because row 0 is BACK and the channels follow
               from row 1. */
            t_list_cursor = clampi(t_list_cursor + delta, 0, n);
            break;
        }
        case T_MENU:
            t_menu_cursor = clampi(t_menu_cursor + delta, 0, menu_count() - 1);
            break;
        case T_EQLIST:
            t_eq_cursor = clampi(t_eq_cursor + delta, 0, eq_rows() - 1);
            break;
        case T_LEVEL:
            if (!tuning_inputs) {
                if (rec[R_OUT_ATT_VALID] != 1) return;
                /* Half-dB steps in which 120 is 0 dB, so the range ends at 144, or +12 dB. */
                int v = clampi(rec[R_OUT_ATT + ch] + delta, 0, 144);
                if (v != rec[R_OUT_ATT + ch]) {
                    rec[R_OUT_ATT + ch] = (u8)v;
                    raise_event(4, (u32)ch, 0);
                }
            } else {
                if (rec[R_IN_ATT_VALID] != 1) return;
                int old = rec[R_IN_ATT + ch], v;
                /* Two scales share this byte. For inputs 0 to 9 with the mode bit clear it runs
                   backwards from 20 (+12 dB) to 44 (-12 dB), so the delta is subtracted. Otherwise
                   it counts half dB upwards as for outputs, where inputs below 10 move by a whole
                   dB per count. */
                if (ch < 10 && !(rec[R_IN_SENS_MODE] & 1))
                    v = clampi(old - delta, 20, 44);
                else
                    v = clampi(old + (ch < 10 ? 2 * delta : delta), 0, 144);
                if (v != old) {
                    rec[R_IN_ATT + ch] = (u8)v;
                    raise_event(10, (u32)ch, 0);
                }
            }
            break;
        case T_DELAY: {
            if (rec[R_OUT_DELAY_VALID] != 1) return;
            int old = rd16(R_OUT_DELAY + 2 * ch);
            /* Ten ticks per count, with 96 ticks to the millisecond on the display: about 0.1 ms
               each, up to 1300 ticks or 13.5 ms. */
            int v = clampi(old + 10 * delta, 0, 1300);
            if (v != old) {
                wr16(R_OUT_DELAY + 2 * ch, (u16)v);
                raise_event(5, (u32)ch, 0);
            }
            break;
        }
        case T_XOVER: {
            if (rec[R_OUT_XOVER_VALID + ch] != 1) return;
            int e = xover_entry(ch, t_kind);
            /* The entry is saved before anything is touched, including the default type below, so
               the comparison at the end catches every change and a turn against a limit raises no
               event. */
            u8 before[6];
            memcpy(before, rec + e, 6);
            if (!rec[e + 3]) rec[e + 3] = 6; /* no type yet: Linkwitz-Riley */
            int type = xover_type(rec[e + 3]);
            const u8* slopes;
            int ns = slope_list(type, &slopes);
            if (t_field == X_FREQ) {
                int f = rd16(e);
                /* An entry without a frequency starts from 1000 Hz, so the first step up gives
                   1030. */
                wr16(e, (u16)freq_step(f ? f : 1000, delta));
            } else if (t_field == X_SLOPE) {
                /* A stored slope that is not in the list counts as the first one. The field moves
                   one entry per call whatever the size of delta. */
                int idx = 0;
                for (int i = 0; i < ns; i++)
                    if (slopes[i] == rec[e + 2]) idx = i;
                rec[e + 2] = slopes[clampi(idx + (delta > 0 ? 1 : -1), 0, ns - 1)];
            } else if (t_field == X_TYPE) {
                int idx = type - 3;
                int nt = xover_types[clampi(idx + (delta > 0 ? 1 : -1), 0, 3)];
                rec[e + 3] = (u8)nt;
                ns = slope_list(nt, &slopes);
                /* The new type may not offer the old slope, so the nearest one is taken. On a tie
                   the smaller wins because only a strictly shorter distance replaces it: 18
                   becomes 12 when leaving type 3, and 30 becomes 24. */
                int best = slopes[0], slope = rec[e + 2];
                for (int i = 0; i < ns; i++) {
                    int d = slopes[i] - slope, bd = best - slope;
                    if ((d < 0 ? -d : d) < (bd < 0 ? -bd : bd)) best = slopes[i];
                }
                rec[e + 2] = (u8)best;
            } else if (t_field == X_Q) {
                rec[e + 4] = (u8)clampi(rec[e + 4] + delta, 1, 100);
            } else if (t_field == X_BYP) {
                /* The direction decides and not a toggle: any positive turn sets the bypass and
                   any negative one clears it. */
                rec[e + 5] = delta > 0 ? 1 : 0;
            }
            int changed = 0;
            for (int i = 0; i < 6; i++) changed |= before[i] != rec[e + i];
            /* The event names the channel and the half of the crossover, 0 for lowpass and 1 for
               highpass. */
            if (changed) raise_event(7, (u32)ch, (u32)t_kind);
            break;
        }
        case T_BAND: {
            if (!eq_valid(ch)) return;
            int e = eq_entry(ch, t_band);
            u8 before[6];
            memcpy(before, rec + e, 6);
            int type = band_type(rec[e + 5]);
            if (t_field == F_FREQ)
                wr16(e, (u16)freq_step(rd16(e), delta));
            else if (t_field == F_GAIN)
                wr16(e, (u16)(s16)clampi((s16)rd16(e + 2) + delta, -240, 120));
            else if (t_field == F_Q)
                rec[e + 4] = (u8)clampi(rec[e + 4] + delta, 1, 100);
            else {
                int idx = 0;
                for (int i = 0; i < 7; i++)
                    if (band_order[i] == type) idx = i;
                type = band_order[clampi(idx + (delta > 0 ? 1 : -1), 0, 6)];
                rec[e + 5] = (u8)type;
                if (!band_has(type, t_field)) t_field = F_TYPE;
            }
            int changed = 0;
            for (int i = 0; i < 6; i++) changed |= before[i] != rec[e + i];
            if (changed) raise_event(tuning_inputs ? 11 : 8, (u32)ch, (u32)t_band);
            break;
        }
        default:
            break;
    }
}

/* Opens the selected row on list screens and moves to the next field in the editors with tabs.
   Those two editors cannot be left by clicking; tuning_back is the way out. */
static void tuning_click(void) {
    int ch = t_channel;
    switch (t_screen) {
        case T_LIST: {
            int list[12];
            int n = tuning_channels(list);
            /* Row 0 is BACK. A cursor past the end, possible when the configuration has lost
               channels since, closes the overlay as well and so never reads beyond the filled part
               of list. */
            if (t_list_cursor == 0 || t_list_cursor > n) {
                tuning_open = 0;
                return;
            }
            t_channel = list[t_list_cursor - 1];
            t_screen = T_MENU;
            /* Starts on the first real entry, just after BACK. */
            t_menu_cursor = 1;
            break;
        }
        case T_MENU:
            switch (menu_item(t_menu_cursor)) {
                case MI_BACK:
                    t_screen = T_LIST;
                    break;
                case MI_LEVEL:
                    t_screen = T_LEVEL;
                    break;
                case MI_HIGHPASS:
                case MI_LOWPASS:
                    t_screen = T_XOVER;
                    t_kind = menu_item(t_menu_cursor) == MI_HIGHPASS ? 1 : 0;
                    t_field = X_FREQ;
                    break;
                case MI_EQ:
                    t_screen = T_EQLIST;
                    t_eq_cursor = 0;
                    break;
                case MI_DELAY:
                    t_screen = T_DELAY;
                    break;
                case MI_POLARITY:
                    /* Polarity has no editor: the click flips it in place and the menu stays open.
                       It is ignored while the phase table is not valid. */
                    if (rec[R_OUT_PHASE_VALID] != 1) return;
                    rec[R_OUT_PHASE + ch] = rec[R_OUT_PHASE + ch] ? 0 : 1;
                    raise_event(6, (u32)ch, 0);
                    break;
                default:
                    break;
            }
            break;
        case T_LEVEL:
        case T_DELAY:
            t_screen = T_MENU;
            break;
        case T_XOVER: {
            int type = xover_type(rec[xover_entry(ch, t_kind) + 3]);
            /* Goes round the five fields and passes over Q unless the type is 5, the only one that
               uses it. */
            do t_field = (t_field + 1) % 5;
            while (t_field == X_Q && type != 5);
            break;
        }
        case T_EQLIST: {
            int row = eq_row(t_eq_cursor);
            if (row == -2) {
                t_screen = T_MENU;
            } else if (row == -1) {
                /* The bypass flags have one validity byte per side, unlike the bands themselves,
                   which have one per channel. A stored 1 means bypassed. */
                int vb = tuning_inputs ? R_IN_EQ_BYPASS_VALID : R_OUT_EQ_BYPASS_VALID;
                int b = (tuning_inputs ? R_IN_EQ_BYPASS : R_OUT_EQ_BYPASS) + ch;
                if (rec[vb] != 1) return;
                rec[b] = rec[b] ? 0 : 1;
                raise_event(tuning_inputs ? 12 : 9, (u32)ch, 0);
            } else {
                t_band = row;
                t_screen = T_BAND;
                t_field = F_FREQ;
            }
            break;
        }
        case T_BAND: {
            int type = band_type(rec[eq_entry(ch, t_band) + 5]);
            /* Skips fields the band type lacks. It always ends, as every type has frequency and
               type. */
            do t_field = (t_field + 1) % 4;
            while (!band_has(type, t_field));
            break;
        }
        default:
            break;
    }
}

/* From the channel list, and also from a channel's menu, this closes the whole overlay. A band
   goes back to the EQ list and the other screens to the channel menu. The result is always 0. */
static int tuning_back(void) {
    switch (t_screen) {
        case T_LIST:
        case T_MENU:
            tuning_open = 0;
            break;
        case T_BAND:
            t_screen = T_EQLIST;
            break;
        default:
            t_screen = T_MENU;
            break;
    }
    return 0;
}

static void tuning_touch(int x, int y) {
    if (t_screen == T_BAND || t_screen == T_XOVER) {
        /* Only the strip with the field tabs reacts. The start at 22 and the widths 46 and 38 are
           those page_tuning passes to field_tabs: x = 120 is tab 2 in both, Q for a band and TYPE
           for a crossover. Tabs the type does not use are ignored. */
        if (y < 164 || y > 192 || x < 22) return;
        if (t_screen == T_BAND) {
            int f = (x - 22) / 46;
            if (f < 4 && band_has(band_type(rec[eq_entry(t_channel, t_band) + 5]), f)) t_field = f;
        } else {
            int f = (x - 22) / 38;
            if (f < 5 && (f != X_Q || xover_type(rec[xover_entry(t_channel, t_kind) + 3]) == 5)) t_field = f;
        }
        return;
    }
    /* The upper zone moves the cursor up and the lower one down. It calls tuning_encoder directly,
       so the encoder direction setting has no influence, and the level and delay screens ignore
       taps. */
    int d = y <= 99 ? -1 : y >= 141 ? 1 : 0;
    if (!d) return;
    if (t_screen == T_LIST || t_screen == T_MENU || t_screen == T_EQLIST) tuning_encoder(d);
}

/* ---- drawing ------------------------------------------------------------ */

#define C_BLACK 0x0000
#define C_WHITE 0xFFFF
#define C_CYAN 0x07FF
#define C_ORANGE 0xFD20
#define C_YELLOW 0xFFE0
#define C_RED 0xF800
#define C_GREY 0x8410
#define C_DARK 0x2104
#define C_GREEN 0x07E0

/* Clips each pixel to the screen, so callers may pass rectangles that stick out. Every drawing
   routine for text and bars goes through it; a width or height of 0 draws nothing. */
static void fill_rect(int x, int y, int w, int h, u16 c) {
    for (int j = y; j < y + h; j++) {
        if (j < 0 || j >= 240) continue;
        for (int i = x; i < x + w; i++)
            if (i >= 0 && i < 240) fb[j * 240 + i] = c;
    }
}

/* Each character cell is 6 pixels wide at scale 1, and the gap after the last one is taken off:
   four characters at scale 2 are 4 * 12 - 2 = 46 pixels. */
static int text_width(const char* s, int scale) { return str_len(s) * 6 * scale - scale; }

/* The font covers codes 0x20 to 0x5F, so lower-case letters are drawn as capitals and anything
   else as a question mark, one for each byte of a multi-byte character. A glyph is five column
   bytes with bit 0 at the top. */
static void draw_text(int x, int y, const char* s, int scale, u16 c) {
    for (; *s; s++, x += 6 * scale) {
        int ch = (u8)*s;
        if (ch >= 'a' && ch <= 'z') ch -= 32;
        if (ch < 0x20 || ch > 0x5F) ch = '?';
        const u8* g = rc_font5x7[ch - 0x20];
        for (int col = 0; col < 5; col++)
            for (int row = 0; row < 7; row++)
                if (g[col] & (1 << row)) fill_rect(x + col * scale, y + row * scale, scale, scale, c);
    }
}

static void draw_center(int y, const char* s, int scale, u16 c) {
    draw_text(120 - text_width(s, scale) / 2, y, s, scale, c);
}

static void draw_header(const char* title) {
    fill_rect(0, 0, 240, 27, C_BLACK);
    draw_center(10, title, 1, C_WHITE);
}

/* atan2 in degrees, 0 = right, 90 = down (screen coordinates), 0..360 */
static float atan_deg(float y, float x) {
    /* Reduces the angle to 0 to 45 degrees, where a short polynomial approximates the arc tangent
       of the smaller over the larger side, and then mirrors it back by comparing the sides and
       looking at the signs. The centre itself gives 0, which avoids dividing by zero. */
    float ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    float mx = ax > ay ? ax : ay, mn = ax > ay ? ay : ax;
    if (mx == 0) return 0;
    float a = mn / mx, s = a * a;
    float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    if (ay > ax) r = 1.57079637f - r;
    if (x < 0) r = 3.14159274f - r;
    if (y < 0) r = -r;
    float d = r * 57.2957795f;
    return d < 0 ? d + 360.0f : d;
}

/* Mixes red, green and blue separately, since they have 5, 6 and 5 bits and would run into each
   other otherwise. num from 0 to den goes from a to b. */
static u16 mix565(u16 a, u16 b, int num, int den) {
    if (den <= 0) return a;
    int ar = a >> 11, ag = (a >> 5) & 63, ab = a & 31;
    int br = b >> 11, bg = (b >> 5) & 63, bb = b & 31;
    int r = ar + (br - ar) * num / den, g = ag + (bg - ag) * num / den, bl = ab + (bb - ab) * num / den;
    return (u16)((r << 11) | (g << 5) | bl);
}

/* Draws an arc whose gap is centred at the bottom. fill runs from 0 to 255 over the span; the rest
   is drawn in the dark track colour. The gradient goes over the full span, so a given position
   keeps its colour whatever the fill. */
static void draw_ring(int span, int thickness, int fill, u16 bright, u16 dark, int gradient) {
    span = clampi(span, 10, 360);
    /* Angles grow clockwise from the right, with 90 pointing down. A span of 270 leaves a gap of
       90, so the arc starts at 90 + 45 = 135, at the lower left. */
    int start = 90 + (360 - span) / 2;
    int filled = span * clampi(fill, 0, 255) / 255;
    int r_out = 119, r_in = 119 - thickness;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 240; x++) {
            float dx = x - 119.5f, dy = y - 119.5f;
            /* Comparing squared distances with squared radii needs no square root. The centre is
               119.5 because the screen has an even number of pixels. */
            float d2 = dx * dx + dy * dy;
            if (d2 > (float)(r_out * r_out) || d2 < (float)(r_in * r_in)) continue;
            int a = (int)atan_deg(dy, dx);
            /* The offset of 720 keeps the dividend positive before the modulo. */
            int rel = (a - start + 720) % 360;
            if (rel > span) continue;
            /* The second half of the condition below fills the last degree of a full arc, where
               rel equals span; without it a full ring would end in one dark degree. */
            u16 c = C_DARK;
            if (rel < filled || (filled == span && rel <= span))
                c = gradient ? mix565(bright, dark, rel, span) : bright;
            fb[y * 240 + x] = c;
        }
}

/* Bright and dark colour for each colour index. Row 0 is never read, as index 0 keeps the colour
   the page passes in. */
static const u16 accent[7][2] = {{0, 0},           {0x07FF, 0x42FF}, {0x3D7F, 0x019F}, {0x2FED, 0x05E0},
                                 {0xFEA0, 0xFC00}, {0xF81F, 0x901F}, {0xFFFF, 0x8410}};
static const int span_deg[3] = {270, 320, 360};
static const int thick_px[3] = {5, 3, 7};

static void draw_styled_ring(int arc, int fill, u16 own) {
    const u8* st = arcs[arc];
    /* Halves all three channels at once. The mask clears the bits that the shift pushes into the
       neighbouring channel: 0x07FF becomes 0x03EF. */
    u16 bright = own, dark = (u16)((own >> 1) & 0x7BEF);
    if (st[5] >= 1 && st[5] <= 6) {
        bright = accent[st[5]][0];
        dark = accent[st[5]][1];
    }
    draw_ring(span_deg[clampi(st[0], 0, 2)], thick_px[clampi(st[4], 0, 2)], fill, bright, dark, st[1]);
}

/* Half-dB steps to text with one decimal, -18 giving "-9.0". The sign is written separately, so
   that -1 becomes "-0.5" and does not lose its minus in the division. out must hold 16 bytes. */
static void format_db(char* out, int half_db_from_zero) {
    /* half_db_from_zero <= 0: the level in half dB steps below 0 dB */
    int tenths = half_db_from_zero * 5;
    out[0] = 0;
    if (tenths < 0) {
        str_cat(out, "-", 16);
        tenths = -tenths;
    }
    cat_uint(out, (u32)(tenths / 10), 16);
    str_cat(out, ".", 16);
    cat_uint(out, (u32)(tenths % 10), 16);
}

/* value animation: moves the shown level toward the target */
static int animate(int key, int target, int enabled) {
    /* A different control, animation turned off or the very first frame jumps straight to the
       target. Only a change of the same control is animated, which is why each caller passes a key
       range of its own. */
    if (key != shown_key || !enabled || shown_level < 0) {
        shown_key = key;
        shown_level = target;
    } else if (shown_level != target) {
        int diff = target - shown_level, ad = diff < 0 ? -diff : diff;
        if (ad < 4)
            shown_level = target;
        else {
            /* Covers half of the remaining distance per frame, at least 4, and jumps when less
               than 4 is left. From 0 to 100 it shows 50, 75, 87, 93, 97 and 100. */
            int step = ad / 2 > 4 ? ad / 2 : 4;
            shown_level += diff < 0 ? -step : step;
        }
    }
    /* Tells rc_render to draw the next frame too, even though nothing in the hash may change. */
    anim_active = shown_level != target;
    return shown_level;
}

/* 96 bars of 2 pixels from x = 24 to 215, growing upwards from y0 + h; a value of 255 takes the
   full height. */
static void draw_power_trace(int y0, int h) {
    for (int i = 0; i < 96; i++) {
        int v = power_hist[i] * h / 255;
        fill_rect(24 + 2 * i, y0 + h - v, 2, v, C_CYAN);
    }
}

static void page_main(void) {
    int vol = cur_volume();
    int shown = animate(1000, vol, arcs[0][3]);
    if (settings[S_POWER_OVERLAY])
        draw_power_trace(130, 60);
    else
        draw_center(48, "MASTER", 2, C_WHITE);
    /* 17/8 maps the 0 to 120 scale exactly onto 0 to 255. The ring and the number both use the
       animated level, so they move together. */
    draw_styled_ring(0, shown * 17 / 8, C_CYAN);
    char buf[16];
    format_db(buf, shown - 120);
    draw_center(100, buf, 4, C_WHITE);
    draw_center(136, "DB", 2, C_GREY);
    if (cur_mute()) draw_center(166, "MUTE", 2, C_RED);
}

static void page_group(void) {
    int node = pages[sel].node, g = pages[sel].group;
    int level = clampi(rec[R_GROUP_LEVELS + 32 * node + g], 0, 120);
    /* Ring 0 is the master, so group rings start at 1; the animation key is built from the same
       number, which keeps groups apart. */
    int arc = 1 + 32 * node + g;
    int shown = animate(2000 + arc, level, arcs[arc][3]);
    u16 colour = C_ORANGE;
    if (rec[R_GROUP_COLOR_VALID + node] == 1) {
        const u8* rgb = rec + R_GROUP_COLOR + 3 * (32 * node + g);
        u16 c = (u16)(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
        /* The colour counts only after conversion to 565: if it comes out as black, the ring keeps
           its orange and stays visible. */
        if (c) colour = c;
    }
    char name[24] = "";
    if (node) {
        str_cat(name, "S", 24);
        cat_uint(name, (u32)node, 24);
        str_cat(name, " ", 24);
    }
    str_cat(name, group_name(g), 24);
    draw_center(48, name, 2, C_WHITE);
    /* The level is an attenuation, so the ring shows what is left of 120: a stored 24 fills 96 *
       17 / 8 = 204 of 255. */
    draw_styled_ring(arc, (120 - shown) * 17 / 8, colour);
    char buf[16];
    format_db(buf, -shown);
    draw_center(100, buf, 4, C_WHITE);
    draw_center(136, "DB", 2, C_GREY);
}

static void page_preset(void) {
    char buf[8] = "P";
    cat_uint(buf, (u32)cur_slot() + 1, 8);
    draw_center(80, buf, 6, C_YELLOW);
    int used[4], n = 0;
    if (rec[R_SLOT_USED_VALID] == 1)
        for (int s = 0; s < 4; s++)
            if (rec[R_SLOT_USED + s]) used[n++] = s;
    if (n >= 2) {
        /* Squares of 13 pixels every 18 pixels, centred as a group: four of them take 67 pixels
           and start at x = 87. */
        int x0 = 120 - ((n - 1) * 18 + 13) / 2;
        for (int i = 0; i < n; i++) fill_rect(x0 + 18 * i, 150, 13, 13, used[i] == cur_slot() ? C_YELLOW : C_DARK);
    } else if (n == 1) {
        fill_rect(114, 150, 13, 13, used[0] == cur_slot() ? C_YELLOW : C_DARK);
    }
}

static void page_power(void) {
    draw_header("POWER");
    fill_rect(24, 60, 192, 1, C_DARK);
    fill_rect(24, 180, 192, 1, C_DARK);
    draw_power_trace(60, 120);
}

static void page_channel(void) {
    draw_header("CHANNEL");
    /* A known device with id 0 has 8 outputs; otherwise all 12 are looked at. Outputs marked 2 in
       the bridge table are left out of both the count and the bars. */
    int outs = rec[R_DEVICE_ID_VALID] && rec[R_DEVICE_ID] == 0 ? 8 : 12;
    int list[12], n = 0;
    if (rec[R_OUT_CONFIG_VALID] == 1)
        for (int i = 0; i < outs; i++) {
            if (!rec[R_OUT_CONFIG + i]) continue;
            if (rec[R_OUT_BRIDGED_VALID] == 1 && rec[R_OUT_BRIDGED + i] == 2) continue;
            list[n++] = i;
        }
    char buf[12] = "";
    cat_uint(buf, (u32)n, 12);
    str_cat(buf, " CH", 12);
    draw_center(34, buf, 1, C_GREY);
    if (!n) {
        draw_center(104, "NO ACTIVE", 2, C_GREY);
        draw_center(126, "OUTPUTS", 2, C_GREY);
        return;
    }
    for (int k = 0; k < n; k++) {
        int ch = list[k];
        int target = rec[R_RMS_PEAK + ch];
        int cur = chan_bar[ch];
        /* The bar rises by half of the gap, rounded up so that it arrives, and falls by an eighth
           but at least by 1. From 0 towards 200 it goes to 100 and 150; from 200 towards 0 to 175
           and 154. The speed thus depends on how often rc_render is called. */
        if (target > cur)
            cur += (target - cur + 1) / 2;
        else if (target < cur) {
            int fall = (cur - target) / 8;
            cur -= fall < 1 ? 1 : fall;
        }
        chan_bar[ch] = cur;
        /* At most six bars per row, 26 pixels apart, each row centred by itself. With 8 outputs
           the first row starts at x = 46 and the second, with two bars, at x = 98. */
        int row = k / 6, col = k % 6, per_row = n - row * 6 > 6 ? 6 : n - row * 6;
        int x = 120 - per_row * 13 + col * 26 + 4;
        int y0 = row ? 130 : 50, h = 64;
        u16 c = cur < 72 ? C_GREEN : cur < 168 ? C_CYAN : cur < 228 ? C_YELLOW : C_RED;
        fill_rect(x, y0, 18, h, C_DARK);
        int v = cur * h / 255;
        fill_rect(x, y0 + h - v, 18, v, c);
        char num[4] = "";
        cat_uint(num, (u32)ch + 1, 4);
        draw_text(x + 9 - text_width(num, 1) / 2, y0 + h + 4, num, 1, C_WHITE);
    }
}

static void page_bt(void) {
    draw_header("BT");
    /* States below 3 show the pairing hint, and none of the track data is read. */
    if (rec[R_BT_A2DP] < 3) {
        draw_center(100, "NOT CONNECTED", 2, C_GREY);
        draw_center(130, "PAIR A PHONE", 1, C_GREY);
        return;
    }
    static const char* states[5] = {"", "STREAMING", "PAUSED", "FFWD", "REW"};
    int ps = rec[R_BT_PLAY];
    if (ps >= 1 && ps <= 4) draw_center(44, states[ps], 2, ps == 1 ? C_GREEN : ps == 2 ? C_YELLOW : C_GREY);
    char buf[24] = "";
    u32 pos = rd16(R_BT_POS), len = rd16(R_BT_LEN);
    cat_uint(buf, pos / 60, 24);
    /* Seconds below 10 get a leading zero, so 65 seconds show as 1:05. */
    str_cat(buf, pos % 60 < 10 ? ":0" : ":", 24);
    cat_uint(buf, pos % 60, 24);
    str_cat(buf, " / ", 24);
    cat_uint(buf, len / 60, 24);
    str_cat(buf, len % 60 < 10 ? ":0" : ":", 24);
    cat_uint(buf, len % 60, 24);
    draw_center(72, buf, 1, C_WHITE);
    char line[22];
    const int offs[3] = {R_BT_TITLE, R_BT_ARTIST, R_BT_TEXT3};
    for (int i = 0; i < 3; i++) {
        int k = 0;
        /* Takes 21 characters at most and stops at the first zero, so the text in the record need
           not be terminated within that length. */
        while (k < 21 && rec[offs[i] + k]) {
            line[k] = (char)rec[offs[i] + k];
            k++;
        }
        line[k] = 0;
        draw_center(96 + 22 * i, line, 1, i ? C_GREY : C_WHITE);
    }
    draw_text(20, 116, "<", 2, C_GREY);
    draw_text(210, 116, ">", 2, C_GREY);
    draw_center(190, "TAP=PLAY/PAUSE", 1, C_GREY);
}

static void page_debug(void) {
    draw_header("DEBUG");
    draw_center(110, "NO DATA", 2, C_GREY);
}

static void page_update(void) {
    draw_header("UPDATE");
    draw_center(50, "FIRMWARE", 2, C_RED);
    draw_center(72, "UPDATE", 2, C_RED);
    draw_center(94, "REQUIRED", 2, C_WHITE);
    char buf[24] = "";
    if (rec[R_PROTO]) {
        str_cat(buf, "DSP PROTO V", 24);
        cat_uint(buf, rec[R_PROTO], 24);
    } else {
        str_cat(buf, "DSP TOO OLD", 24);
    }
    draw_center(124, buf, 1, C_WHITE);
    draw_center(140, "PANEL EXPECTS V1", 1, C_WHITE);
    draw_center(164, "UPDATE FW", 1, C_GREY);
    draw_center(180, "VIA GUI", 1, C_GREY);
}

static void page_poweroff(void) {
    static const char* reasons[4] = {"TRIGGER OFF", "USER REQUEST", "PROTECTION", "REBOOT"};
    draw_header("OFF");
    draw_center(56, "POWER", 4, C_RED);
    draw_center(96, "OFF", 4, C_RED);
    int r = rec[R_SHUTDOWN_REASON];
    /* Reasons without a name fall back to a general text, and the countdown below is left out when
       the record gives 0 seconds. */
    draw_center(144, r < 4 ? reasons[r] : "SHUTTING DOWN", 2, C_WHITE);
    if (rec[R_SHUTDOWN_SECONDS]) {
        char buf[12] = "IN ";
        cat_uint(buf, rec[R_SHUTDOWN_SECONDS], 12);
        str_cat(buf, " S", 12);
        draw_center(172, buf, 2, C_GREY);
    }
}

static void page_waiting(void) {
    /* built-in logo: a ring with the maker's initial */
    for (int y = 70; y < 150; y++)
        for (int x = 80; x < 160; x++) {
            int dx = x - 120, dy = y - 110, d2 = dx * dx + dy * dy;
            if (d2 <= 38 * 38 && d2 >= 32 * 32) fb[y * 240 + x] = C_CYAN;
        }
    draw_center(100, "Z", 3, C_WHITE);
    draw_center(170, "WAITING FOR DEVICE", 1, C_GREY);
}

/* Shared layout of the scrolling lists: index 0 is the row before the selected one, 1 the selected
   row in large type, and 2 the row after it. A null label leaves that place empty, and wherever a
   label is given its value must be a valid string. */
static void draw_rows(const char* title, const char* labels[3], const char* values[3], int editing, const char* hint) {
    draw_header(title);
    fill_rect(20, 94, 200, 1, C_DARK);
    fill_rect(20, 138, 200, 1, C_DARK);
    if (labels[0]) {
        draw_text(40, 58, labels[0], 1, C_GREY);
        draw_text(200 - text_width(values[0], 1), 58, values[0], 1, C_GREY);
    }
    if (labels[1]) {
        u16 lc = editing ? C_ORANGE : C_CYAN, vc = editing ? C_ORANGE : C_WHITE;
        draw_text(24, 104, labels[1], 2, lc);
        draw_text(216 - text_width(values[1], 2), 120, values[1], 2, vc);
    }
    if (labels[2]) {
        draw_text(40, 162, labels[2], 1, C_GREY);
        draw_text(200 - text_width(values[2], 1), 162, values[2], 1, C_GREY);
    }
    draw_center(212, hint, 1, C_GREY);
}

static void page_settings(void) {
    int count;
    int menu = menu_stack[menu_depth];
    const Item* items = menu_items(menu, &count);
    int cur = clampi(menu_cursor[menu_depth], 0, count - 1);
    /* The clamped cursor is written back, because the root list becomes shorter when group pages
       disappear. */
    menu_cursor[menu_depth] = cur;
    const char *labels[3] = {0, 0, 0}, *values[3] = {"", "", ""};
    static char vb[3][24];
    for (int k = -1; k <= 1; k++) {
        int i = cur + k;
        if (i < 0 || i >= count) continue;
        labels[k + 1] = items[i].label;
        item_value(&items[i], vb[k + 1]);
        values[k + 1] = vb[k + 1];
    }
    const char* title = "CONFIG";
    static char tbuf[20];
    /* The title is the label of the row that opened this menu, looked up in the parent and
       shortened by its arrow: "DETECT >" becomes "DETECT". If the parent is the root, its rows are
       rebuilt here, which does not disturb items, as submenus have fixed tables. */
    if (menu_depth > 0) {
        int pc;
        const Item* parent = menu_items(menu_stack[menu_depth - 1], &pc);
        int ti = clampi(menu_title_idx[menu_depth], 0, pc - 1);
        tbuf[0] = 0;
        str_cat(tbuf, parent[ti].label, 20);
        int n = str_len(tbuf);
        if (n >= 2 && tbuf[n - 1] == '>') tbuf[n - 2] = 0;
        title = tbuf;
    }
    const char* hint;
    int touch = settings[S_TOUCH];
    if (menu_editing)
        hint = touch ? "TAP EXIT  TURN ADJUST" : "HOLD SAVE  TURN ADJUST";
    else if (menu_depth)
        hint = touch ? "UD SCROLL  R/TAP IN  L OUT" : "CLICK ACT  HOLD BACK";
    else
        hint = touch ? "UD SCROLL  R IN" : "HOLD OPEN  TURN SCROLL";
    draw_rows(title, labels, values, menu_editing, hint);
}

enum {
    /* Rows 0 to 14 are written as plain numbers in info_value, and the named ids continue from 15.
       The labels table there follows the same numbering. */
    INFO_FIXED = 15,
    INFO_NOR = 15,
    INFO_JEDEC,
    INFO_TOUCH,
    INFO_TCHIP,
    INFO_I2C,
    INFO_ENC,
    INFO_BTN,
    INFO_TAP,
    INFO_TEVT,
    INFO_A2DP,
    INFO_TRK,
    INFO_TITLE,
    INFO_ARTIST
};

/* Rows of the info overlay in order; the track title and artist only when
 * the panel knows them. */
static int info_rows(int* ids) {
    /* Returns the row ids in display order. The list grows and shrinks with the track data, so
       callers ask for it again each time and do not keep the number. */
    int n = 0;
    for (int r = 0; r <= INFO_TRK; r++) ids[n++] = r;
    if (rec[R_BT_TITLE]) ids[n++] = INFO_TITLE;
    if (rec[R_BT_ARTIST]) ids[n++] = INFO_ARTIST;
    return n;
}

static void cat_hex2(char* out, u32 v, int cap) {
    static const char digits[] = "0123456789ABCDEF";
    char t[3] = {digits[(v >> 4) & 15], digits[v & 15], 0};
    str_cat(out, t, cap);
}

static void cat_text(char* out, int off, int max) {
    /* Stops at a zero byte, at max or when the local buffer is full, whichever comes first, and
       then ends the text itself. */
    char t[24];
    int k = 0;
    while (k < max && k < 23 && rec[off + k]) {
        t[k] = (char)rec[off + k];
        k++;
    }
    t[k] = 0;
    str_cat(out, t, 24);
}

/* Fills in label and value for one row id. Many rows come from the record, the encoder, button and
   tap rows from this module's own counters, and some are fixed texts. out must hold 24 bytes. */
static void info_value(int row, char* out, const char** label) {
    static const char* labels[INFO_ROWS_MAX] = {
        "PANEL",    "DSP",    "LINK", "DEMO", "PROTO",   "DEVICE", "BOOT",  "SERIAL", "A2B",   "DSP HW",
        "PANEL HW", "PRESET", "MUTE", "PKT",  "BRIGHT",  "NOR",    "JEDEC", "TOUCH",  "TCHIP", "I2C",
        "ENC",      "BTN",    "TAP",  "TEVT", "BT A2DP", "BT TRK", "TITLE", "ARTIST", 0,       0};
    out[0] = 0;
    *label = row >= 0 && row < INFO_ROWS_MAX ? labels[row] : 0;
    switch (row) {
        case 0:
            str_cat(out, "26.06.00", 24);
            break;
        case 1: {
            char fw[12];
            int k = 0;
            while (k < 11 && rec[R_FW_VERSION + k]) {
                fw[k] = (char)rec[R_FW_VERSION + k];
                k++;
            }
            fw[k] = 0;
            str_cat(out, k ? fw : "?", 24);
            break;
        }
        case 2:
            str_cat(out, demo ? "DEMO" : rec[R_CONNECTED] ? "ONLINE" : "WAIT", 24);
            break;
        case 3:
            str_cat(out, demo ? "ON" : "OFF", 24);
            break;
        case 4:
            if (rec[R_PROTO]) {
                str_cat(out, "DSP V", 24);
                cat_uint(out, rec[R_PROTO], 24);
                str_cat(out, " ", 24);
            }
            str_cat(out, "EXP V1", 24);
            break;
        case 5:
            if (!rec[R_DEVICE_ID_VALID])
                str_cat(out, "?", 24);
            else
                str_cat(out, rec[R_DEVICE_ID] == 0 ? "QZCOMPACT" : rec[R_DEVICE_ID] == 2 ? "QZGRAND" : "OTHER", 24);
            break;
        case 6:
            cat_uint(out, rec[R_PANEL_BOOT], 24);
            break;
        case 7:
            cat_uint(out, rd16(R_DSP_SERIAL), 24);
            break;
        case 8:
            str_cat(out, rec[R_A2B_ROLE] == 1 ? "MASTER" : rec[R_A2B_ROLE] == 2 ? "SLAVE" : "STANDALONE", 24);
            break;
        case 9:
            cat_uint(out, rec[R_DSP_HW], 24);
            break;
        case 10:
            str_cat(out, "1", 24);
            break;
        case 11:
            str_cat(out, "P", 24);
            cat_uint(out, (u32)cur_slot() + 1, 24);
            break;
        case 12:
            str_cat(out, cur_mute() ? "ON" : "OFF", 24);
            break;
        case 13:
            cat_uint(out, rd32(R_LINK_PACKETS), 24);
            break;
        case 14:
            cat_uint(out, (u32)settings[S_BRIGHT], 24);
            str_cat(out, "%", 24);
            break;
        case INFO_NOR: /* the module has no flash of its own to probe */
            str_cat(out, "NO", 24);
            break;
        case INFO_JEDEC:
            str_cat(out, "00 00 00", 24);
            break;
        case INFO_TOUCH:
            str_cat(out, "OK 0X", 24);
            cat_hex2(out, 0x15, 24);
            break;
        case INFO_TCHIP:
            str_cat(out, "0X", 24);
            cat_hex2(out, 0x15, 24);
            str_cat(out, " FW 0", 24);
            break;
        case INFO_I2C:
            str_cat(out, "S0 D0", 24);
            break;
        case INFO_ENC:
            cat_uint(out, diag_enc, 24);
            break;
        case INFO_BTN:
            cat_uint(out, diag_btn, 24);
            break;
        case INFO_TAP:
            cat_uint(out, diag_tap, 24);
            str_cat(out, " ", 24);
            cat_uint(out, (u32)diag_tap_x, 24);
            str_cat(out, ",", 24);
            cat_uint(out, (u32)diag_tap_y, 24);
            break;
        case INFO_TEVT:
            cat_uint(out, diag_tevt, 24);
            break;
        case INFO_A2DP:
            cat_uint(out, rec[R_BT_A2DP], 24);
            break;
        case INFO_TRK:
            cat_uint(out, rec[R_BT_PLAY], 24);
            str_cat(out, " POS ", 24);
            cat_uint(out, rd16(R_BT_POS), 24);
            break;
        case INFO_TITLE:
            cat_text(out, R_BT_TITLE, 21);
            break;
        case INFO_ARTIST:
            cat_text(out, R_BT_ARTIST, 21);
            break;
        default:
            break;
    }
}

static void page_info(void) {
    const char *labels[3] = {0, 0, 0}, *values[3] = {"", "", ""};
    static char vb[3][24];
    int ids[INFO_ROWS_MAX];
    int n = info_rows(ids);
    /* Neighbours before the first or after the last row stay empty, as their labels remain null. */
    for (int k = -1; k <= 1; k++) {
        int r = info_row + k;
        if (r < 0 || r >= n) continue;
        info_value(ids[r], vb[k + 1], &labels[k + 1]);
        values[k + 1] = vb[k + 1];
    }
    draw_rows("INFO", labels, values, 0, settings[S_TOUCH] ? "UD SCROLL  TAP/L BACK" : "TURN SCROLL  CLICK BACK");
}

static void fmt_freq(char* out, int f) {
    out[0] = 0;
    if (f < 1000) {
        cat_uint(out, (u32)f, 16);
        return;
    }
    /* Rounded to the nearest 100 Hz: 12345 gives 123 and is shown as 12.3K. Below 1000 the number
       is shown in full and without a unit. */
    int k = (f + 50) / 100; /* tenths of kHz */
    cat_uint(out, (u32)(k / 10), 16);
    str_cat(out, ".", 16);
    cat_uint(out, (u32)(k % 10), 16);
    str_cat(out, "K", 16);
}

/* The sign is handled first so that small negative values keep it: -5 gives "-0.5". */
static void fmt_tenths(char* out, int v) {
    out[0] = 0;
    if (v < 0) {
        str_cat(out, "-", 16);
        v = -v;
    }
    cat_uint(out, (u32)(v / 10), 16);
    str_cat(out, ".", 16);
    cat_uint(out, (u32)(v % 10), 16);
}

/* the editors' fixed ring: span 270, 5 px, cyan; grey while the table is not valid */
static void editor_ring(int valid, int fill) {
    /* An invalid table gets an empty ring and leaves the animation alone. Otherwise the key holds
       the screen and the channel, so changing either jumps, while a new field or band of the same
       channel glides to its value. */
    if (!valid)
        draw_ring(270, 5, 0, 0x2104, 0x2104, 0);
    else
        draw_ring(270, 5, animate(4000 + t_screen * 64 + t_channel, fill, 1), 0x07FF, 0x041F, 1);
}

/* Bit i of the mask says that the type uses field i. The active tab is orange, usable ones are
   grey and the others dark. tuning_touch computes its hit areas from the same 22 pixel start and
   widths. */
static void field_tabs(const char* const* names, int n, int width, int type_ok_mask) {
    for (int i = 0; i < n; i++) {
        int x = 22 + i * width;
        u16 c = i == t_field ? C_ORANGE : ((type_ok_mask >> i) & 1) ? C_GREY : C_DARK;
        fill_rect(x, 164, width - 2, 1, c);
        draw_text(x + (width - 2 - text_width(names[i], 1)) / 2, 174, names[i], 1, c);
    }
}

/* The three list screens share draw_rows and return early; the editors below draw a ring, one
   large value and, for crossover and bands, the field tabs. Each editor shows dashes while its
   table is not valid. */
static void page_tuning(void) {
    int list[12];
    int n = tuning_channels(list);
    char name[20], title[24], v0[24], v1[24], v2[24];
    channel_name(rec[(tuning_inputs ? R_IN_CONFIG : R_OUT_CONFIG) + t_channel], name);
    const char *labels[3] = {0, 0, 0}, *values[3] = {"", "", ""};
    const char* hint = "TURN SCROLL  CLICK OPEN";
    if (t_screen == T_LIST || t_screen == T_MENU || t_screen == T_EQLIST) {
        static char lb[3][20];
        /* These counts have to agree with the cursor limits in tuning_encoder; the extra row in
           the channel list is BACK. */
        int count = t_screen == T_LIST ? n + 1 : t_screen == T_MENU ? menu_count() : eq_rows();
        int cur = t_screen == T_LIST ? t_list_cursor : t_screen == T_MENU ? t_menu_cursor : t_eq_cursor;
        for (int k = -1; k <= 1; k++) {
            int i = cur + k;
            if (i < 0 || i >= count) continue;
            lb[k + 1][0] = 0;
            if (t_screen == T_LIST) {
                if (i == 0)
                    str_cat(lb[k + 1], "BACK", 20);
                else
                    channel_name(rec[(tuning_inputs ? R_IN_CONFIG : R_OUT_CONFIG) + list[i - 1]], lb[k + 1]);
            } else if (t_screen == T_MENU) {
                str_cat(lb[k + 1], menu_labels[menu_item(i)], 20);
            } else if (eq_row(i) == -2) {
                str_cat(lb[k + 1], "BACK", 20);
            } else if (eq_row(i) == -1) {
                /* The record stores the bypass, so a set flag reads as EQ off. */
                int b = (tuning_inputs ? R_IN_EQ_BYPASS : R_OUT_EQ_BYPASS) + t_channel;
                str_cat(lb[k + 1], "EQ: ", 20);
                str_cat(lb[k + 1], rec[b] ? "OFF" : "ON", 20);
            } else {
                str_cat(lb[k + 1], "B", 20);
                cat_uint(lb[k + 1], (u32)eq_row(i) + 1, 20);
            }
            labels[k + 1] = lb[k + 1];
        }
        draw_rows(t_screen == T_LIST ? (tuning_inputs ? "INPUTS" : "OUTPUTS") : name, labels, values, 0, hint);
        return;
    }
    title[0] = 0;
    str_cat(title, name, 24);
    v0[0] = v1[0] = v2[0] = 0;
    if (t_screen == T_LEVEL) {
        str_cat(title, " LEVEL", 24);
        draw_header(title);
        int valid = rec[tuning_inputs ? R_IN_ATT_VALID : R_OUT_ATT_VALID] == 1;
        int e = rec[(tuning_inputs ? R_IN_ATT : R_OUT_ATT) + t_channel];
        if (tuning_inputs && t_channel < 10 && !(rec[R_IN_SENS_MODE] & 1)) {
            /* On this reversed scale 32 is 0 dB and each unit is 1 dB: a stored 26 shows +6 and
               fills 18 * 255 / 24 = 191 of the ring. */
            int db = 32 - e;
            editor_ring(valid, (44 - clampi(e, 20, 44)) * 255 / 24);
            v0[0] = 0;
            if (db < 0)
                str_cat(v0, "-", 24);
            else if (db > 0)
                str_cat(v0, "+", 24);
            cat_uint(v0, (u32)(db < 0 ? -db : db), 24);
        } else {
            /* 0 to 144 over the full ring, with 120 as 0 dB, which fills 212 of 255. */
            editor_ring(valid, clampi(e, 0, 144) * 255 / 144);
            format_db(v0, e - 120);
        }
        draw_center(96, valid ? v0 : "--", 4, C_WHITE);
        draw_center(136, "DB", 2, C_GREY);
    } else if (t_screen == T_DELAY) {
        str_cat(title, " DELAY", 24);
        draw_header(title);
        int valid = rec[R_OUT_DELAY_VALID] == 1;
        int ticks = rd16(R_OUT_DELAY + 2 * t_channel);
        /* 51/260 is 255/1300 in lowest terms, so the longest delay fills the ring. */
        editor_ring(valid, clampi(ticks, 0, 1300) * 51 / 260);
        /* Adding 48, half of 96, rounds to the nearest tenth of a millisecond: 1300 ticks give
           13048, hence 13 before the point and 135 % 10 = 5 after it. */
        cat_uint(v0, (u32)((10 * ticks + 48) / 960), 24);
        str_cat(v0, ".", 24);
        cat_uint(v0, (u32)(((10 * ticks + 48) / 96) % 10), 24);
        draw_center(96, valid ? v0 : "--", 4, C_WHITE);
        draw_center(136, "MS", 2, C_GREY);
    } else if (t_screen == T_XOVER) {
        static const char* names[5] = {"FREQ", "SLOPE", "TYPE", "Q", "BYP"};
        static const char* types[6] = {"BUT", "BES", "CHE", "LR", "SELF", "AP"};
        str_cat(title, t_kind ? " HIGHPASS" : " LOWPASS", 24);
        draw_header(title);
        int valid = rec[R_OUT_XOVER_VALID + t_channel] == 1;
        int e = xover_entry(t_channel, t_kind);
        int f = rd16(e), type = rec[e + 3];
        editor_ring(valid, f ? (f - 20) * 255 / 19980 : 0);
        switch (t_field) {
            case X_FREQ:
                fmt_freq(v0, f);
                break;
            case X_SLOPE:
                cat_uint(v0, rec[e + 2], 24);
                break;
            case X_TYPE:
                /* Names exist for codes 3 to 8, though the encoder offers only 3 to 6; other codes
                   show a question mark. */
                str_cat(v0, type >= 3 && type <= 8 ? types[type - 3] : "?", 24);
                break;
            case X_Q:
                if (type == 5)
                    fmt_tenths(v0, rec[e + 4]);
                else
                    str_cat(v0, "--", 24);
                break;
            default:
                str_cat(v0, rec[e + 5] ? "OFF" : "ON", 24);
                break;
        }
        draw_center(96, valid ? v0 : "--", 4, C_WHITE);
        /* 0x17 is all five fields without bit 3, which is Q. */
        field_tabs(names, 5, 38, type == 5 ? 0x1F : 0x17);
    } else {
        static const char* names[4] = {"FREQ", "GAIN", "Q", "TYPE"};
        static const char* types[12] = {"PEAK", "LOWSHELF", "HIGHSHELF", "?",     "?",        "?",
                                        "?",    "?",        "ALLPASS",   "NOTCH", "BANDPASS", "TILT"};
        str_cat(title, " B", 24);
        cat_uint(title, (u32)t_band + 1, 24);
        draw_header(title);
        int valid = eq_valid(t_channel);
        int e = eq_entry(t_channel, t_band);
        int type = band_type(rec[e + 5]);
        int gain = (s16)rd16(e + 2);
        /* The ring follows the gain or Q while that field is active and the frequency for the
           other two. Gain is shifted by 240 so that -24.0 dB is empty and +12.0 dB is full. */
        editor_ring(valid, t_field == F_GAIN ? (clampi(gain, -240, 120) + 240) * 255 / 360
                           : t_field == F_Q  ? clampi(rec[e + 4], 1, 100) * 255 / 100
                                             : clampi(rd16(e), 20, 20000) * 255 / 20000);
        switch (t_field) {
            case F_FREQ:
                fmt_freq(v0, rd16(e));
                break;
            case F_GAIN:
                fmt_tenths(v0, gain);
                break;
            case F_Q:
                fmt_tenths(v0, rec[e + 4]);
                break;
            default:
                str_cat(v0, types[type], 24);
                break;
        }
        /* Type names such as HIGHSHELF are too wide for the large digits, so they are drawn at
           half that size. */
        draw_center(96, valid ? v0 : "--", t_field == F_TYPE ? 2 : 4, C_WHITE);
        int mask = 0;
        for (int i = 0; i < 4; i++) mask |= band_has(type, i) << i;
        field_tabs(names, 4, 46, mask);
    }
    (void)v1;
    (void)v2;
    draw_center(212, "TURN ADJUST  CLICK NEXT", 1, C_GREY);
}

static u32 view_hash(int screen) {
    /* FNV-1a over everything that can alter the picture, so that rc_render can skip frames that
       would look the same. New state that a page draws must be mixed in here, or its changes will
       not show. MIX takes only the low byte of each value. */
    u32 h = 2166136261u;
#define MIX(b) h = (h ^ (u8)(b)) * 16777619u
    for (int i = 0; i < REC_SIZE; i++) MIX(rec[i]);
    for (int i = 0; i < S_COUNT; i++) MIX(settings[i]);
    for (int i = 0; i < 6; i++) MIX(arcs[cur_arc][i]);
    MIX(screen);
    MIX(sel);
    MIX(npages);
    MIX(demo);
    MIX(demo_vol);
    MIX(demo_slot);
    MIX(demo_mute);
    MIX(info_open);
    MIX(info_row);
    /* The input counters change with every event but are visible only in this overlay, so they are
       left out otherwise and cause no needless drawing. */
    if (info_open) {
        MIX(diag_enc);
        MIX(diag_btn);
        MIX(diag_tap);
        MIX(diag_tevt);
        MIX(diag_tap_x);
        MIX(diag_tap_y);
    }
    MIX(tuning_open);
    MIX(tuning_inputs);
    MIX(t_screen);
    MIX(t_list_cursor);
    MIX(t_menu_cursor);
    MIX(t_eq_cursor);
    MIX(t_channel);
    MIX(t_kind);
    MIX(t_band);
    MIX(t_field);
    MIX(menu_depth);
    MIX(menu_editing);
    MIX(cur_arc);
    for (int i = 0; i <= menu_depth; i++) {
        MIX(menu_stack[i]);
        MIX(menu_cursor[i]);
    }
    for (int i = 0; i < ARC_COUNT; i++)
        for (int k = 0; k < 6; k++) MIX(arcs[i][k]);
#undef MIX
    return h;
}

/* Draws one frame into the framebuffer if needed: it takes in a new power sample, picks the
   screen, compares the hash and only then clears and draws. */
EXPORT(rc_render) void rc_render(void) {
    u32 samples = rd32(R_PEAK_SAMPLES);
    /* A new counter value adds exactly one bar, however many samples have passed since the last
       call. This happens before the hash test, so the history goes on even when no frame is drawn. */
    if (samples != last_peak_samples) {
        last_peak_samples = samples;
        for (int i = 0; i < 95; i++) power_hist[i] = power_hist[i + 1];
        power_hist[95] = rec[R_PEAK_BAR];
    }
    int code = selected_code();
    int screen;
    /* Order of precedence: update, shutdown, debug, waiting, the two overlays and finally the
       selected page. Shutdown and debug are read from the record directly and so appear without a
       rebuild of the page list. The number 100 belongs to no page and leads to the waiting screen
       in the default case. */
    if (code == PG_UPDATE)
        screen = PG_UPDATE;
    else if (rec[R_SHUTDOWN])
        screen = PG_POWEROFF;
    else if (rec[R_DEBUG_SHOW])
        screen = PG_DEBUG;
    else if (!demo && !rec[R_CONNECTED] && !rd32(R_LINK_PACKETS))
        screen = 100;
    else if (tuning_open)
        screen = PG_TUNING;
    else if (info_open)
        screen = PG_INFO;
    else
        screen = code;
    /* the channel bars and animations move on their own: always redraw them */
    u32 h = view_hash(screen);
    /* anim_active still holds the state of the previous frame here, which is what keeps a running
       animation going. */
    int moving = anim_active || screen == PG_CHANNEL;
    if (have_view && h == last_view_hash && !moving) return;
    have_view = 1;
    last_view_hash = h;
    /* Cleared before drawing and set again only by animate, so a page without an animated value
       does not keep the redraws running. */
    anim_active = 0;
    memset(fb, 0, sizeof fb);
    switch (screen) {
        case PG_MAIN:
            page_main();
            break;
        case PG_GROUP:
            page_group();
            break;
        case PG_PRESET:
            page_preset();
            break;
        case PG_POWER:
            page_power();
            break;
        case PG_CHANNEL:
            page_channel();
            break;
        case PG_SETTINGS:
            page_settings();
            break;
        case PG_INFO:
            page_info();
            break;
        case PG_BT:
            page_bt();
            break;
        case PG_DEBUG:
            page_debug();
            break;
        case PG_UPDATE:
            page_update();
            break;
        case PG_POWEROFF:
            page_poweroff();
            break;
        case PG_TUNING:
            page_tuning();
            break;
        default:
            page_waiting();
            break;
    }
}
