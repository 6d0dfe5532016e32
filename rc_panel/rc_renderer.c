/* User interface of the remote control panel, built as a WebAssembly module
 * without imports so the front end can run the very same pages as a preview.
 * All state lives in static memory; the host reads the framebuffer and writes
 * the DSP-state record through the addresses the exports report. */
#include "rc_font.h"

typedef unsigned char u8;
typedef signed char s8;
typedef unsigned short u16;
typedef short s16;
typedef unsigned int u32;
typedef int s32;

#define EXPORT(name) __attribute__((export_name(#name)))

/* ---- freestanding helpers --------------------------------------------- */

void* memset(void* dst, int c, unsigned long n) {
    u8* d = (u8*)dst;
    while (n--) *d++ = (u8)c;
    return dst;
}

void* memcpy(void* dst, const void* src, unsigned long n) {
    u8* d = (u8*)dst;
    const u8* s = (const u8*)src;
    while (n--) *d++ = *s++;
    return dst;
}

static s32 clampi(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* ---- DSP-state record -------------------------------------------------- */

#define REC_SIZE 4240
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

static u8 rec[REC_SIZE];
static u16 fb[240 * 240];

static u16 rd16(int off) { return (u16)(rec[off] | (rec[off + 1] << 8)); }
static u32 rd32(int off) {
    return (u32)rec[off] | ((u32)rec[off + 1] << 8) | ((u32)rec[off + 2] << 16) | ((u32)rec[off + 3] << 24);
}

/* ---- pages -------------------------------------------------------------- */

enum {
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
typedef struct {
    u8 code, node, group;
} Page;
static Page pages[MAX_PAGES];
static int npages;
static int sel;

/* ---- settings ----------------------------------------------------------- */

enum {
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
static u8 arcs[ARC_COUNT][6];
static int cur_arc;

/* ---- edit mailbox ------------------------------------------------------- */

static u32 ev_type, ev_value, ev_byte;
static void raise_event(u32 type, u32 value, u32 byte) {
    ev_type = type;
    ev_value = value & 0xFFFF;
    ev_byte = byte & 0xFF;
}

/* ---- UI state ----------------------------------------------------------- */

static int demo, demo_mute, demo_vol, demo_slot;
static int info_open, info_row;
static int tuning_open, tuning_inputs;
static int shown_level = -1, shown_key = -1; /* value animation */
static int anim_active;

#define MENU_DEPTH 5
enum { M_ROOT, M_GENERAL, M_TUNING, M_DETECT, M_MASTER, M_OUTPUT, M_POWER, M_BT, M_ARC, M_SOURCE };
static int menu_stack[MENU_DEPTH], menu_cursor[MENU_DEPTH], menu_title_idx[MENU_DEPTH], menu_depth;
static int menu_editing, menu_acc;

static u8 power_hist[96];
static u32 last_peak_samples;
static int chan_bar[12];

static u32 last_view_hash;
static int have_view;

/* ---- page list ---------------------------------------------------------- */

static int group_has_page(int node, int group) {
    return rec[R_GROUP_CONFIG_VALID + node] == 1 && (rec[R_GROUP_CONFIG + 32 * node + group] & 2);
}

static void rebuild_pages(void) {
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
    sel = 0;
    for (int i = 0; i < npages; i++)
        if (pages[i].code == prev.code && pages[i].node == prev.node && pages[i].group == prev.group) sel = i;
    if (collapsed) {
        tuning_open = 0;
        info_open = 0;
    }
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

enum { K_VALUE, K_SUB, K_BACK, K_ACTION, K_ARC, K_INFO_ONLY };
enum { A_TUNE_OUT, A_TUNE_IN, A_INFO };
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
static const Item menu_detect[] = {{"BT >", K_SUB, M_SOURCE, 0},
                                   {"USB >", K_SUB, M_SOURCE, 1},
                                   {"SPDIF >", K_SUB, M_SOURCE, 2},
                                   {"A2B >", K_SUB, M_SOURCE, 3},
                                   {"BACK", K_BACK, 0, 0}};
static const Item menu_source[] = {{"SENS", K_INFO_ONLY, 0, 0}, {"HOLD", K_INFO_ONLY, 1, 0}, {"BACK", K_BACK, 0, 0}};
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
static const char* group_name(int g) { return g >= 0 && g < 11 ? group_names[g] : "?"; }

#define ROOT_MAX 21
static Item root_items[ROOT_MAX];
static char root_labels[ROOT_MAX][20];

static int str_len(const char* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}
static char* str_cat(char* dst, const char* src, int cap) {
    int n = str_len(dst);
    while (*src && n < cap - 1) dst[n++] = *src++;
    dst[n] = 0;
    return dst;
}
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

static int build_root(void) {
    static const Item fixed[] = {{"GENERAL >", K_SUB, M_GENERAL, 0}, {"TUNING >", K_SUB, M_TUNING, 0},
                                 {"DETECT >", K_SUB, M_DETECT, 0},   {"MASTER >", K_SUB, M_MASTER, 0},
                                 {"OUTPUT >", K_SUB, M_OUTPUT, 0},   {"POWER >", K_SUB, M_POWER, 0},
                                 {"BT >", K_SUB, M_BT, 0},           {"INFO >", K_ACTION, A_INFO, 0}};
    int n = 0;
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
        root_items[n] = (Item){root_labels[n], K_SUB, M_ARC, (u8)(32 * pages[i].node + pages[i].group)};
        n++;
    }
    return n;
}

static const Item* menu_items(int menu, int* count) {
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
static const Range setting_range[S_COUNT] = {{1, 100, 1},    {0, 600, 10},   {0, 1, 1}, {0, 4, 1}, {0, 1, 1},
                                             {0, 1, 1},      {0, 1, 1},      {0, 1, 1}, {0, 1, 1}, {0, 1, 1},
                                             {20, 2000, 10}, {20, 2000, 10}, {0, 1, 1}, {0, 1, 1}};
static const u8 arc_max[6] = {2, 1, 1, 1, 2, 6};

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
    if (it->kind == K_INFO_ONLY) {
        str_cat(out, "--", 24);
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
        case K_SUB:
            if (menu_depth + 1 < MENU_DEPTH) {
                menu_depth++;
                menu_stack[menu_depth] = it->target;
                menu_cursor[menu_depth] = 0;
                menu_title_idx[menu_depth] = cur;
                if (it->target == M_ARC) cur_arc = 1 + it->arg;
                if (it->target == M_MASTER) cur_arc = 0;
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
        arcs[cur_arc][it->target] = (u8)clampi(arcs[cur_arc][it->target] + step, 0, arc_max[it->target]);
    } else if (it->kind == K_VALUE) {
        const Range* r = &setting_range[it->target];
        settings[it->target] = clampi(settings[it->target] + step * r->step, r->lo, r->hi);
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
static int cur_slot(void) { return demo ? demo_slot : clampi(rec[R_SLOT], 0, 3); }
static int cur_mute(void) { return demo ? demo_mute : rec[R_MUTE] != 0; }

static void page_step(int forward) {
    if (npages < 2) return;
    sel = (sel + (forward ? 1 : npages - 1)) % npages;
}

static void encoder_pages(int delta) {
    int code = npages ? pages[sel].code : PG_MAIN;
    if (code == PG_MAIN) {
        int v = clampi(cur_volume() + delta, 0, 120);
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
        int v = clampi(old - delta, 0, 120);
        if (v != old) {
            rec[idx] = (u8)v;
            raise_event(2, (u32)g, (u32)v);
        }
    } else if (code == PG_PRESET) {
        if (rec[R_SLOT_USED_VALID] != 1) return;
        int s = cur_slot();
        int dir = delta > 0 ? 1 : 3;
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
EXPORT(rc_dsp_state_ptr) int rc_dsp_state_ptr(void) { return (int)(unsigned long)rec; }
EXPORT(rc_framebuffer) int rc_framebuffer(void) { return (int)(unsigned long)fb; }

EXPORT(rc_init) void rc_init(void) {
    memset(rec, 0, sizeof rec);
    rec[R_VOLUME] = 102;
    rec[R_GROUP_LEVELS] = 24;
    rec[R_GROUP_CONFIG] = 2;
    rec[R_GROUP_LEVELS_VALID] = 1;
    rec[R_GROUP_CONFIG_VALID] = 1;
    rec[R_SLOT] = 0;
    rec[R_SLOT_USED] = 1;
    rec[R_SLOT_USED_VALID] = 1;
    rec[R_PROTO] = 1;
    rec[R_HANDSHAKE] = 1;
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
    tuning_open = tuning_inputs = 0;
    shown_level = shown_key = -1;
    anim_active = 0;
    menu_depth = 0;
    menu_stack[0] = M_ROOT;
    for (int i = 0; i < MENU_DEPTH; i++) menu_cursor[i] = 0;
    menu_editing = menu_acc = 0;
    memset(power_hist, 0, sizeof power_hist);
    last_peak_samples = 0;
    for (int i = 0; i < 12; i++) chan_bar[i] = 0;
    have_view = 0;
    npages = 0;
    sel = 0;
    rebuild_pages();
}

EXPORT(rc_rebuild_pages) void rc_rebuild_pages(void) { rebuild_pages(); }

EXPORT(rc_set_panel_settings)
void rc_set_panel_settings(int brightness, int bt, int power, int channel, int overlay, int reverse) {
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
    if (demo) {
        demo_mute = rec[R_MUTE] != 0;
        demo_vol = clampi(rec[R_VOLUME], 0, 120);
        demo_slot = rec[R_SLOT] > 3 ? 0 : rec[R_SLOT];
    }
    rebuild_pages();
}

EXPORT(rc_enter_tuning) void rc_enter_tuning(int inputs) {
    tuning_open = 1;
    tuning_inputs = inputs != 0;
}

EXPORT(rc_tuning_modal_active) int rc_tuning_modal_active(void) { return tuning_open; }

EXPORT(rc_current_page) int rc_current_page(void) {
    if (tuning_open) return PG_TUNING;
    if (info_open) return PG_INFO;
    return npages ? pages[sel].code : 0;
}

EXPORT(rc_page_slot_index) int rc_page_slot_index(void) { return sel; }

EXPORT(rc_anim_active) int rc_anim_active(void) { return anim_active; }

EXPORT(rc_take_event_packed) unsigned int rc_take_event_packed(void) {
    if (!ev_type) return 0;
    u32 packed = (ev_type << 24) | (ev_value << 8) | ev_byte;
    ev_type = ev_value = ev_byte = 0;
    return packed;
}

EXPORT(rc_poll_event) int rc_poll_event(int value_addr, int byte_addr) {
    if (!ev_type) return 0;
    int type = (int)ev_type;
    if (value_addr) *(u32*)(unsigned long)value_addr = ev_value;
    if (byte_addr) *(u32*)(unsigned long)byte_addr = ev_byte;
    ev_type = ev_value = ev_byte = 0;
    return type;
}

/* ---- exports: input ----------------------------------------------------- */

static int tuning_back(void);

EXPORT(rc_encoder) void rc_encoder(int delta) {
    if (!delta) return;
    if (!settings[S_ENC_DIR]) delta = -delta;
    if (tuning_open) return;
    if (info_open) {
        info_row = clampi(info_row + (delta > 0 ? 1 : -1), 0, 29);
        return;
    }
    if (npages && pages[sel].code == PG_SETTINGS) {
        menu_encoder(delta);
        return;
    }
    encoder_pages(delta);
}

EXPORT(rc_button_click) void rc_button_click(void) {
    if (tuning_open) {
        tuning_back();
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

EXPORT(rc_touch) void rc_touch(int x, int y) {
    (void)x;
    if (tuning_open || info_open) return;
    if (!npages || pages[sel].code != PG_SETTINGS) return;
    if (menu_editing) {
        menu_editing = 0;
        return;
    }
    int count;
    menu_items(menu_stack[menu_depth], &count);
    int down = settings[S_ENC_DIR] ? (y >= 149) : (y <= 83);
    int up = settings[S_ENC_DIR] ? (y <= 83) : (y >= 149);
    if (down)
        menu_cursor[menu_depth] = clampi(menu_cursor[menu_depth] + 1, 0, count - 1);
    else if (up)
        menu_cursor[menu_depth] = clampi(menu_cursor[menu_depth] - 1, 0, count - 1);
    else
        menu_activate();
}

/* The channel editors of the tuning modal are not part of this build: the
 * modal shows its side and closes with back or click. */
static int tuning_back(void) {
    tuning_open = 0;
    return 0;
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

static void fill_rect(int x, int y, int w, int h, u16 c) {
    for (int j = y; j < y + h; j++) {
        if (j < 0 || j >= 240) continue;
        for (int i = x; i < x + w; i++)
            if (i >= 0 && i < 240) fb[j * 240 + i] = c;
    }
}

static int text_width(const char* s, int scale) { return str_len(s) * 6 * scale - scale; }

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

static u16 mix565(u16 a, u16 b, int num, int den) {
    if (den <= 0) return a;
    int ar = a >> 11, ag = (a >> 5) & 63, ab = a & 31;
    int br = b >> 11, bg = (b >> 5) & 63, bb = b & 31;
    int r = ar + (br - ar) * num / den, g = ag + (bg - ag) * num / den, bl = ab + (bb - ab) * num / den;
    return (u16)((r << 11) | (g << 5) | bl);
}

static void draw_ring(int span, int thickness, int fill, u16 bright, u16 dark, int gradient) {
    span = clampi(span, 10, 360);
    int start = 90 + (360 - span) / 2;
    int filled = span * clampi(fill, 0, 255) / 255;
    int r_out = 119, r_in = 119 - thickness;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 240; x++) {
            float dx = x - 119.5f, dy = y - 119.5f;
            float d2 = dx * dx + dy * dy;
            if (d2 > (float)(r_out * r_out) || d2 < (float)(r_in * r_in)) continue;
            int a = (int)atan_deg(dy, dx);
            int rel = (a - start + 720) % 360;
            if (rel > span) continue;
            u16 c = C_DARK;
            if (rel < filled || (filled == span && rel <= span))
                c = gradient ? mix565(bright, dark, rel, span) : bright;
            fb[y * 240 + x] = c;
        }
}

static const u16 accent[7][2] = {{0, 0},           {0x07FF, 0x42FF}, {0x3D7F, 0x019F}, {0x2FED, 0x05E0},
                                 {0xFEA0, 0xFC00}, {0xF81F, 0x901F}, {0xFFFF, 0x8410}};
static const int span_deg[3] = {270, 320, 360};
static const int thick_px[3] = {5, 3, 7};

static void draw_styled_ring(int arc, int fill, u16 own) {
    const u8* st = arcs[arc];
    u16 bright = own, dark = (u16)((own >> 1) & 0x7BEF);
    if (st[5] >= 1 && st[5] <= 6) {
        bright = accent[st[5]][0];
        dark = accent[st[5]][1];
    }
    draw_ring(span_deg[clampi(st[0], 0, 2)], thick_px[clampi(st[4], 0, 2)], fill, bright, dark, st[1]);
}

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
    if (key != shown_key || !enabled || shown_level < 0) {
        shown_key = key;
        shown_level = target;
    } else if (shown_level != target) {
        int diff = target - shown_level, ad = diff < 0 ? -diff : diff;
        if (ad < 4)
            shown_level = target;
        else {
            int step = ad / 2 > 4 ? ad / 2 : 4;
            shown_level += diff < 0 ? -step : step;
        }
    }
    anim_active = shown_level != target;
    return shown_level;
}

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
    int arc = 1 + 32 * node + g;
    int shown = animate(2000 + arc, level, arcs[arc][3]);
    u16 colour = C_ORANGE;
    if (rec[R_GROUP_COLOR_VALID + node] == 1) {
        const u8* rgb = rec + R_GROUP_COLOR + 3 * (32 * node + g);
        u16 c = (u16)(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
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
        if (target > cur)
            cur += (target - cur + 1) / 2;
        else if (target < cur) {
            int fall = (cur - target) / 8;
            cur -= fall < 1 ? 1 : fall;
        }
        chan_bar[ch] = cur;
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

static void info_value(int row, char* out, const char** label) {
    static const char* labels[15] = {"PANEL", "DSP",    "LINK",     "DEMO",   "PROTO", "DEVICE", "BOOT",  "SERIAL",
                                     "A2B",   "DSP HW", "PANEL HW", "PRESET", "MUTE",  "PKT",    "BRIGHT"};
    out[0] = 0;
    *label = row < 15 ? labels[row] : 0;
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
        default:
            break;
    }
}

static void page_info(void) {
    const char *labels[3] = {0, 0, 0}, *values[3] = {"", "", ""};
    static char vb[3][24];
    for (int k = -1; k <= 1; k++) {
        int r = info_row + k;
        if (r < 0 || r >= 15) continue;
        info_value(r, vb[k + 1], &labels[k + 1]);
        values[k + 1] = vb[k + 1];
    }
    draw_rows("INFO", labels, values, 0, settings[S_TOUCH] ? "UD SCROLL  TAP/L BACK" : "TURN SCROLL  CLICK BACK");
}

static void page_tuning(void) {
    draw_header(tuning_inputs ? "INPUTS" : "OUTPUTS");
    draw_center(110, "BACK", 2, C_CYAN);
}

static u32 view_hash(int screen) {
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
    MIX(tuning_open);
    MIX(tuning_inputs);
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

EXPORT(rc_render) void rc_render(void) {
    u32 samples = rd32(R_PEAK_SAMPLES);
    if (samples != last_peak_samples) {
        last_peak_samples = samples;
        for (int i = 0; i < 95; i++) power_hist[i] = power_hist[i + 1];
        power_hist[95] = rec[R_PEAK_BAR];
    }
    int code = selected_code();
    int screen;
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
    int moving = anim_active || screen == PG_CHANNEL;
    if (have_view && h == last_view_hash && !moving) return;
    have_view = 1;
    last_view_hash = h;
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
