// The drawn scenes of the walkthrough clips: a planner window (title bar,
// sidebar, page) and, per topic, what the page shows in step one (0–4 s) and
// what appears in step two (4–8 s). Coordinates are pixels of a 720 × 460 frame;
// x, y, w and h may be ffmpeg expressions of the time t.

const INK = "0x262626";
const MUTED = "0x67676c";
const ACCENT = "0x0f766e";
const ACCENT_FILL = "0x0d9488";
const ACCENT_SOFT = "0xe3f4f1";
const SURFACE = "0xffffff";
const CHROME = "0xeeede8";
const BORDER = "0xe4e4df";
const INPUT = "0xf6f5f1";
const DANGER = "0xa14844";
const STEP2 = 4;

const box = (x, y, w, h, color, from, to) => ({
  kind: "box",
  x,
  y,
  w,
  h,
  color,
  from,
  to,
});
const text = (x, y, value, opts = {}) => ({
  kind: "text",
  x,
  y,
  text: value,
  ...opts,
});

function card(x, y, w, h, from, to) {
  return [
    box(x - 1, y - 1, w + 2, h + 2, BORDER, from, to),
    box(x, y, w, h, SURFACE, from, to),
  ];
}

const nav = [
  "Today",
  "Calendar",
  "Goals",
  "Parcels",
  "Expenses",
  "ZorVi",
  "Mood",
  "Friends",
  "Settings",
];
const navY = (i) => 76 + i * 30;

// Moves linearly from a to b between t0 and t1.
const glide = (a, b, t0, t1) =>
  `if(lt(t,${t0}),${a},if(lt(t,${t1}),${a}+(${b - a})*(t-${t0})/${t1 - t0},${b}))`;

function frame(target) {
  const items = [
    box(0, 0, 720, 30, CHROME),
    box(12, 10, 10, 10, ACCENT_FILL),
    text(28, 7, "Quillora", { bold: true, size: 12, color: INK }),
    text(88, 10, "Windows", { size: 9, color: MUTED }),
    text(640, 7, "–    □    ×", { size: 12, color: MUTED }),
    box(0, 30, 150, 430, CHROME),
    box(10, 40, 130, 24, INPUT),
    box(18, 47, 10, 10, MUTED),
    text(34, 44, "Search", { size: 11, color: MUTED }),
    text(112, 45, "Ctrl K", { size: 9, color: MUTED }),
  ];
  // The current page: Today until the pointer reaches the topic's entry.
  items.push(box(8, navY(0) - 4, 134, 26, SURFACE, 0, 1.5));
  items.push(box(8, navY(target) - 4, 134, 26, SURFACE, 1.5, 8));
  nav.forEach((label, i) => {
    items.push(box(18, navY(i) + 3, 11, 11, MUTED));
    items.push(text(38, navY(i), label, { size: 12, color: INK }));
  });
  items.push(box(18, navY(target) + 3, 11, 11, ACCENT, 1.5, 8));
  items.push(box(18, navY(0) + 3, 11, 11, ACCENT, 0, 1.5));
  return items;
}

function pointer(tx, ty, tx2, ty2) {
  const x = `if(lt(t,${STEP2}),${glide(420, tx, 0.4, 1.4)},${glide(tx, tx2, STEP2 + 0.2, STEP2 + 1.2)})`;
  const y = `if(lt(t,${STEP2}),${glide(300, ty, 0.4, 1.4)},${glide(ty, ty2, STEP2 + 0.2, STEP2 + 1.2)})`;
  return [box(`${x}-1`, `${y}-1`, 12, 16, SURFACE), box(x, y, 10, 14, INK)];
}

const heading = (title) => [
  text(172, 44, title, { bold: true, size: 20, color: INK }),
];

function taskRows(x, y, w, titles, from) {
  const out = card(x, y, w, titles.length * 34, from);
  titles.forEach((title, i) => {
    const ry = y + i * 34;
    out.push(box(x + 12, ry + 11, 12, 12, BORDER, from));
    out.push(box(x + 14, ry + 13, 8, 8, SURFACE, from));
    out.push(text(x + 34, ry + 9, title, { size: 12, color: INK, from }));
    if (i > 0) out.push(box(x + 34, ry, w - 34, 1, BORDER, from));
  });
  return out;
}

function bar(x, y, w, fraction, growFrom) {
  const fill =
    growFrom === undefined
      ? Math.round(w * fraction)
      : glide(
          Math.round(w * fraction * 0.4),
          Math.round(w * fraction),
          growFrom,
          growFrom + 1.5,
        );
  return [box(x, y, w, 6, "0xe9e8e2"), box(x, y, fill, 6, ACCENT)];
}

const scenes = {
  tasks: () => [
    ...heading("Today"),
    box(600, 42, 100, 28, INK),
    text(612, 48, "+ New task", { size: 12, color: SURFACE, bold: true }),
    ...taskRows(
      172,
      90,
      528,
      ["Renew the passport", "Team stand-up", "Water the plants"],
      0,
    ),
    ...taskRows(172, 192, 528, ["Call the landlord"], 2),
    box(0, 0, 720, 460, "0x00000040", STEP2),
    ...card(190, 90, 380, 210, STEP2),
    text(206, 102, "Search and commands", {
      bold: true,
      size: 14,
      color: INK,
      from: STEP2,
    }),
    box(206, 128, 348, 30, INPUT, STEP2),
    text(216, 134, "plan", { size: 12, color: INK, from: STEP2 }),
    box(206, 168, 348, 36, ACCENT_SOFT, STEP2),
    text(216, 178, "Quarterly planning", { size: 12, color: INK, from: STEP2 }),
    text(216, 214, "Go to Calendar", { size: 12, color: INK, from: STEP2 }),
    text(500, 214, "Ctrl 2", { size: 10, color: MUTED, from: STEP2 }),
    text(216, 250, "New task", { size: 12, color: INK, from: STEP2 }),
    text(500, 250, "Ctrl N", { size: 10, color: MUTED, from: STEP2 }),
    ...pointer(640, 56, 380, 184),
  ],
  parcel: () => [
    ...heading("Parcels"),
    ...card(172, 84, 256, 120, 1.5),
    text(188, 96, "7-Eleven Xinyi", {
      bold: true,
      size: 14,
      color: INK,
      from: 1.5,
    }),
    box(188, 124, 224, 44, ACCENT_SOFT, 1.5),
    text(200, 132, "8812-3345", {
      bold: true,
      size: 20,
      color: INK,
      from: 1.5,
    }),
    ...card(444, 84, 256, 120, 1.5),
    text(460, 96, "FamilyMart Daan", {
      bold: true,
      size: 14,
      color: INK,
      from: 1.5,
    }),
    box(460, 124, 224, 44, ACCENT_SOFT, 1.5),
    text(472, 132, "5530-7781", {
      bold: true,
      size: 20,
      color: INK,
      from: 1.5,
    }),
    ...card(172, 224, 528, 110, STEP2),
    text(188, 236, "Paste a pickup message", {
      bold: true,
      size: 13,
      color: INK,
      from: STEP2,
    }),
    box(188, 262, 496, 40, INPUT, STEP2),
    text(198, 272, "Your parcel is ready at store 1234. Code 4471-0925", {
      size: 11,
      color: MUTED,
      from: STEP2,
    }),
    box(600, 308, 84, 20, INK, STEP2 + 1),
    text(620, 310, "Add", {
      size: 11,
      color: SURFACE,
      bold: true,
      from: STEP2 + 1,
    }),
    ...pointer(70, navY(3) + 6, 640, 316),
  ],
  expenses: () => [
    ...heading("Expenses"),
    ...card(172, 84, 528, 70, 1.5),
    text(188, 94, "This month", { size: 12, color: MUTED, from: 1.5 }),
    text(188, 112, "NT$ 18,420", {
      bold: true,
      size: 22,
      color: INK,
      from: 1.5,
    }),
    ...bar(400, 118, 280, 0.62).map((b) => ({ ...b, from: 1.5 })),
    ...[
      ["Lunch", "- 180"],
      ["Train ticket", "- 375"],
      ["Salary", "+ 52,000"],
    ].flatMap(([label, amount], i) => [
      box(172, 170 + i * 38, 528, 30, INPUT, STEP2 + i * 0.4),
      text(184, 176 + i * 38, label, {
        size: 12,
        color: INK,
        from: STEP2 + i * 0.4,
      }),
      text(610, 176 + i * 38, amount, {
        size: 12,
        color: amount.startsWith("+") ? ACCENT : DANGER,
        bold: true,
        from: STEP2 + i * 0.4,
      }),
    ]),
    ...pointer(70, navY(4) + 6, 560, 180),
  ],
  calendar: () => {
    const cells = [];
    for (let i = 0; i < 35; i++) {
      const x = 172 + (i % 7) * 50;
      const y = 84 + Math.floor(i / 7) * 52;
      cells.push(box(x, y, 49, 51, SURFACE, 1.5));
      cells.push(
        text(x + 4, y + 3, String((i % 31) + 1), {
          size: 10,
          color: MUTED,
          from: 1.5,
        }),
      );
      if (i % 5 === 2) cells.push(box(x + 3, y + 24, 42, 12, ACCENT_SOFT, 1.5));
    }
    return [
      ...heading("December"),
      box(171, 83, 352, 262, BORDER, 1.5),
      ...cells,
      box(172 + 3 * 50, 84 + 2 * 52, 49, 51, ACCENT_SOFT, STEP2),
      text(176 + 3 * 50, 87 + 2 * 52, "18", {
        size: 10,
        color: ACCENT,
        bold: true,
        from: STEP2,
      }),
      ...card(540, 84, 160, 200, STEP2),
      text(552, 94, "Friday 18", {
        bold: true,
        size: 13,
        color: INK,
        from: STEP2,
      }),
      box(552, 122, 136, 40, INPUT, STEP2 + 0.5),
      text(560, 126, "09:00", {
        size: 10,
        color: ACCENT,
        bold: true,
        from: STEP2 + 0.5,
      }),
      text(560, 142, "Dentist", { size: 11, color: INK, from: STEP2 + 0.5 }),
      ...pointer(70, navY(1) + 6, 345, 210),
    ];
  },
  goals: () => [
    ...heading("Goals"),
    ...[0, 1].flatMap((i) => [
      ...card(172 + i * 272, 84, 256, 170, 1.5),
      text(
        188 + i * 272,
        96,
        i === 0 ? "Run a half marathon" : "Read twelve books",
        { bold: true, size: 13, color: INK, from: 1.5 },
      ),
      text(188 + i * 272, 124, i === 0 ? "42" : "9", {
        bold: true,
        size: 30,
        color: INK,
        from: 1.5,
      }),
      text(228 + i * 272, 140, "days left", {
        size: 11,
        color: MUTED,
        from: 1.5,
      }),
      ...bar(
        188 + i * 272,
        190,
        224,
        i === 0 ? 0.57 : 0.75,
        i === 0 ? STEP2 : undefined,
      ).map((b) => ({ ...b, from: 1.5 })),
    ]),
    box(188, 214, 224, 30, ACCENT_SOFT, STEP2),
    text(198, 220, "Checked in today", {
      size: 11,
      color: ACCENT,
      bold: true,
      from: STEP2,
    }),
    ...pointer(70, navY(2) + 6, 300, 228),
  ],
  zorvi: () => [
    ...heading("ZorVi"),
    ...card(172, 84, 528, 320, 1.5),
    box(188, 100, 300, 40, INPUT, 1.5),
    text(198, 112, "Good morning! Three tasks today.", {
      size: 12,
      color: INK,
      from: 1.5,
    }),
    box(412, 156, 272, 40, INK, STEP2),
    text(422, 168, "Add dentist on Friday at 9", {
      size: 12,
      color: SURFACE,
      from: STEP2,
    }),
    box(188, 212, 300, 40, INPUT, STEP2 + 1.5),
    text(198, 224, "Added: Dentist, Fri 09:00", {
      size: 12,
      color: INK,
      from: STEP2 + 1.5,
    }),
    box(188, 360, 496, 32, INPUT, 1.5),
    text(198, 367, "Ask ZorVi", { size: 12, color: MUTED, from: 1.5 }),
    ...pointer(70, navY(5) + 6, 400, 374),
  ],
  mood: () => {
    const cells = [];
    for (let i = 0; i < 28; i++) {
      const shade = ["0xe9e8e2", "0xa0a0a0", "0x68686c", "0x3a3a3a"][
        (i * 7) % 4
      ];
      cells.push(
        box(
          188 + (i % 7) * 34,
          110 + Math.floor(i / 7) * 34,
          30,
          30,
          shade,
          1.5,
        ),
      );
    }
    return [
      ...heading("Mood & Review"),
      ...card(172, 84, 272, 260, 1.5),
      text(188, 90, "December", { size: 11, color: MUTED, from: 1.5 }),
      ...cells,
      ...card(460, 84, 240, 150, STEP2),
      text(476, 96, "How do you feel?", {
        bold: true,
        size: 13,
        color: INK,
        from: STEP2,
      }),
      ...[0, 1, 2, 3, 4].map((i) =>
        box(476 + i * 42, 130, 34, 34, i === 3 ? ACCENT_SOFT : INPUT, STEP2),
      ),
      box(476, 180, 208, 36, INPUT, STEP2 + 1),
      text(484, 190, "Good run this morning", {
        size: 11,
        color: INK,
        from: STEP2 + 1,
      }),
      ...pointer(70, navY(6) + 6, 600, 146),
    ];
  },
  friends: () => [
    ...heading("Friends"),
    ...card(172, 84, 300, 120, 1.5),
    ...["Ana Souza", "Kenji Watanabe", "Mei Chen"].flatMap((name, i) => [
      box(188, 96 + i * 36, 24, 24, ACCENT_SOFT, 1.5),
      text(222, 100 + i * 36, name, { size: 12, color: INK, from: 1.5 }),
      text(400, 100 + i * 36, `${3 - i}/5`, {
        size: 11,
        color: MUTED,
        from: 1.5,
      }),
    ]),
    ...card(488, 84, 212, 150, STEP2),
    text(504, 96, "Shared space", {
      bold: true,
      size: 13,
      color: INK,
      from: STEP2,
    }),
    box(504, 126, 180, 36, INPUT, STEP2),
    text(516, 134, "QX-4821", {
      bold: true,
      size: 16,
      color: INK,
      from: STEP2,
    }),
    box(504, 178, 100, 28, INK, STEP2 + 1),
    text(516, 184, "Copy code", {
      size: 11,
      color: SURFACE,
      bold: true,
      from: STEP2 + 1,
    }),
    ...pointer(70, navY(7) + 6, 554, 192),
  ],
  sync: () => [
    ...heading("Settings"),
    ...card(172, 84, 528, 150, 1.5),
    text(188, 96, "Cloud sync", {
      bold: true,
      size: 14,
      color: INK,
      from: 1.5,
    }),
    text(188, 120, "Keep phone, tablet and desktop in sync", {
      size: 11,
      color: MUTED,
      from: 1.5,
    }),
    box(188, 150, 160, 30, INK, 1.5),
    text(204, 156, "Sign in", {
      size: 12,
      color: SURFACE,
      bold: true,
      from: 1.5,
    }),
    box(620, 98, 40, 22, "0xe9e8e2", 1.5, STEP2 + 1),
    box(623, 101, 16, 16, SURFACE, 1.5, STEP2 + 1),
    box(620, 98, 40, 22, ACCENT_FILL, STEP2 + 1),
    box(641, 101, 16, 16, SURFACE, STEP2 + 1),
    box(188, 196, 496, 26, ACCENT_SOFT, STEP2 + 1.5),
    text(198, 200, "Synced just now", {
      size: 11,
      color: ACCENT,
      bold: true,
      from: STEP2 + 1.5,
    }),
    ...pointer(70, navY(8) + 6, 640, 110),
  ],
  shortcuts: () => [
    ...heading("Today"),
    ...taskRows(
      172,
      84,
      528,
      ["Renew the passport", "Team stand-up", "Water the plants"],
      0,
    ),
    ...[
      ["Ctrl", 300],
      ["K", 368],
    ].flatMap(([key, x]) => [
      box(x, 230, key === "K" ? 48 : 60, 48, INK, 1),
      text(x + 14, 242, key, { size: 16, color: SURFACE, bold: true, from: 1 }),
    ]),
    text(430, 244, "commands", { size: 13, color: MUTED, from: 1 }),
    ...card(500, 300, 200, 130, STEP2),
    text(514, 310, "Today", { bold: true, size: 13, color: INK, from: STEP2 }),
    text(514, 336, "3 left", { size: 11, color: MUTED, from: STEP2 }),
    box(514, 360, 172, 24, INPUT, STEP2),
    text(522, 364, "Team stand-up 10:00", {
      size: 11,
      color: INK,
      from: STEP2,
    }),
    box(514, 392, 172, 24, INPUT, STEP2),
    text(522, 396, "Water the plants", { size: 11, color: INK, from: STEP2 }),
    ...pointer(640, 20, 600, 340),
  ],
};

const targets = {
  tasks: 0,
  parcel: 3,
  expenses: 4,
  calendar: 1,
  goals: 2,
  zorvi: 5,
  mood: 6,
  friends: 7,
  sync: 8,
  shortcuts: 0,
};

export const topics = Object.keys(scenes).map((id) => ({
  id,
  scene: [...frame(targets[id]), ...scenes[id]()],
}));
