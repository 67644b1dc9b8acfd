// Pemby, the planner's mascot: a round cream creature with two clock hands on
// its head. One drawing with parts chosen per mood; the theme only changes the
// colours of what has to stand out against the page (the dark clock hand and
// marks drawn outside the body).

export const moods = [
  "idle",
  "happy",
  "thinking",
  "sleepy",
  "alert",
  "concerned",
  "excited",
  "sad",
  "angry",
  "cookieFeast",
  "streakLegend",
  "melt",
  "expenseShock",
  "plead",
  "cool",
  "cry",
  "goodnightBlanket",
  "celebrate",
];

const palettes = {
  light: {
    body: "#fff1d6",
    bodyShade: "#f6ddb0",
    outline: "#c9a26a",
    face: "#3b2f2a",
    hourHand: "#33302c",
    minuteHand: "#0d9488",
    pivot: "#33302c",
    mark: "#4a4540",
    cheek: "#f5a3a3",
  },
  dark: {
    body: "#fff1d6",
    bodyShade: "#f6ddb0",
    outline: "#e0b97e",
    face: "#3b2f2a",
    hourHand: "#ece7df",
    minuteHand: "#5eead4",
    pivot: "#ece7df",
    mark: "#e7e2da",
    cheek: "#f5a3a3",
  },
};

const TEAR = "#5ab4f0";
const GOLD = "#f5b82e";
const RED = "#e2483d";

// Hand angles in degrees clockwise from twelve o'clock: [hour, minute].
const handAngles = {
  idle: [-50, 35],
  happy: [-60, 55],
  thinking: [-20, 60],
  sleepy: [-92, 100],
  alert: [-8, 8],
  concerned: [-70, 75],
  excited: [-75, 70],
  sad: [-110, 112],
  angry: [-35, 35],
  cookieFeast: [-55, 40],
  streakLegend: [-40, 40],
  melt: [-115, 125],
  expenseShock: [-5, 12],
  plead: [-65, 50],
  cool: [-45, 25],
  cry: [-106, 108],
  goodnightBlanket: [-88, 96],
  celebrate: [-70, 70],
};

function hand(cx, cy, angle, length, width, color) {
  const r = (angle * Math.PI) / 180;
  const x = cx + Math.sin(r) * length;
  const y = cy - Math.cos(r) * length;
  // A tapered hand with a small arrow tip.
  const px = Math.cos(r) * (width / 2);
  const py = Math.sin(r) * (width / 2);
  const tipX = cx + Math.sin(r) * (length + width * 1.4);
  const tipY = cy - Math.cos(r) * (length + width * 1.4);
  return `<path d="M${f(cx - px)} ${f(cy - py)} L${f(x - px * 0.8)} ${f(y - py * 0.8)} L${f(x - px * 2)} ${f(y - py * 2)} L${f(tipX)} ${f(tipY)} L${f(x + px * 2)} ${f(y + py * 2)} L${f(x + px * 0.8)} ${f(y + py * 0.8)} L${f(cx + px)} ${f(cy + py)} Z" fill="${color}" stroke="${color}" stroke-width="1" stroke-linejoin="round"/>`;
}

function f(n) {
  return Number(n.toFixed(2)).toString();
}

function clockHands(p, mood, pivotY = 29) {
  const [hourAngle, minuteAngle] = handAngles[mood];
  return [
    `<rect x="58.2" y="${pivotY}" width="3.6" height="8" rx="1.4" fill="${p.outline}"/>`,
    hand(60, pivotY, minuteAngle, 23, 2.6, p.minuteHand),
    hand(60, pivotY, hourAngle, 15, 3.6, p.hourHand),
    `<circle cx="60" cy="${pivotY}" r="3.4" fill="${p.pivot}"/>`,
    `<circle cx="60" cy="${pivotY}" r="1.3" fill="${p.body}"/>`,
  ].join("");
}

function body(p) {
  return [
    `<ellipse cx="60" cy="109" rx="28" ry="3.5" fill="#000" opacity=".12"/>`,
    `<ellipse cx="47" cy="104" rx="8" ry="5" fill="${p.bodyShade}" stroke="${p.outline}" stroke-width="1.6"/>`,
    `<ellipse cx="73" cy="104" rx="8" ry="5" fill="${p.bodyShade}" stroke="${p.outline}" stroke-width="1.6"/>`,
    `<circle cx="60" cy="70" r="35" fill="${p.body}" stroke="${p.outline}" stroke-width="2"/>`,
    `<path d="M33 84 A35 35 0 0 0 87 84 A40 30 0 0 1 33 84 Z" fill="${p.bodyShade}" opacity=".7"/>`,
    `<ellipse cx="46" cy="50" rx="9" ry="5" fill="#fff" opacity=".6" transform="rotate(-30 46 50)"/>`,
  ].join("");
}

function arms(p, kind = "down") {
  const arm = (x, y, rot) =>
    `<ellipse cx="${x}" cy="${y}" rx="5.5" ry="9" fill="${p.body}" stroke="${p.outline}" stroke-width="1.6" transform="rotate(${rot} ${x} ${y})"/>`;
  switch (kind) {
    case "up":
      return arm(22, 56, 35) + arm(98, 56, -35);
    case "chin":
      return arm(26, 80, 20) + arm(76, 94, -70);
    case "front":
      return arm(52, 92, -55) + arm(68, 92, 55);
    case "wave":
      return arm(26, 80, 20) + arm(98, 58, -30);
    case "none":
      return "";
    default:
      return arm(26, 80, 20) + arm(94, 80, -20);
  }
}

function cheeks(p, strength = 0.55) {
  return `<ellipse cx="41" cy="79" rx="6" ry="3.6" fill="${p.cheek}" opacity="${strength}"/><ellipse cx="79" cy="79" rx="6" ry="3.6" fill="${p.cheek}" opacity="${strength}"/>`;
}

const eyes = {
  dot: (p) =>
    `<ellipse cx="48" cy="68" rx="3.6" ry="4.4" fill="${p.face}"/><ellipse cx="72" cy="68" rx="3.6" ry="4.4" fill="${p.face}"/><circle cx="49.3" cy="66.3" r="1.3" fill="#fff"/><circle cx="73.3" cy="66.3" r="1.3" fill="#fff"/>`,
  closedHappy: (p) =>
    `<path d="M43 70 Q48 63 53 70" fill="none" stroke="${p.face}" stroke-width="2.6" stroke-linecap="round"/><path d="M67 70 Q72 63 77 70" fill="none" stroke="${p.face}" stroke-width="2.6" stroke-linecap="round"/>`,
  closedSleepy: (p) =>
    `<path d="M43 68 Q48 72 53 68" fill="none" stroke="${p.face}" stroke-width="2.4" stroke-linecap="round"/><path d="M67 68 Q72 72 77 68" fill="none" stroke="${p.face}" stroke-width="2.4" stroke-linecap="round"/>`,
  lookUp: (p) =>
    `<ellipse cx="48" cy="68" rx="4.6" ry="5.2" fill="#fff" stroke="${p.face}" stroke-width="1.4"/><ellipse cx="72" cy="68" rx="4.6" ry="5.2" fill="#fff" stroke="${p.face}" stroke-width="1.4"/><circle cx="50" cy="65.4" r="2.6" fill="${p.face}"/><circle cx="74" cy="65.4" r="2.6" fill="${p.face}"/>`,
  wide: (p) =>
    `<circle cx="47" cy="67" r="7" fill="#fff" stroke="${p.face}" stroke-width="1.6"/><circle cx="73" cy="67" r="7" fill="#fff" stroke="${p.face}" stroke-width="1.6"/><circle cx="47" cy="67" r="2.2" fill="${p.face}"/><circle cx="73" cy="67" r="2.2" fill="${p.face}"/>`,
  blank: (p) =>
    `<circle cx="47" cy="66" r="7.5" fill="#fff" stroke="${p.face}" stroke-width="1.8"/><circle cx="73" cy="66" r="7.5" fill="#fff" stroke="${p.face}" stroke-width="1.8"/><circle cx="47" cy="66" r="1.1" fill="${p.face}"/><circle cx="73" cy="66" r="1.1" fill="${p.face}"/>`,
  star: () =>
    star(48, 67, 6.5, GOLD, "#c98a12") + star(72, 67, 6.5, GOLD, "#c98a12"),
  angry: (p) =>
    `<ellipse cx="48" cy="70" rx="3.4" ry="3.6" fill="${p.face}"/><ellipse cx="72" cy="70" rx="3.4" ry="3.6" fill="${p.face}"/>`,
  squeeze: (p) =>
    `<path d="M43 64 L52 68 L43 72" fill="none" stroke="${p.face}" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/><path d="M77 64 L68 68 L77 72" fill="none" stroke="${p.face}" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>`,
  shiny: (p) =>
    `<ellipse cx="47" cy="68" rx="6.4" ry="7.4" fill="${p.face}"/><ellipse cx="73" cy="68" rx="6.4" ry="7.4" fill="${p.face}"/><circle cx="49.2" cy="65" r="2.6" fill="#fff"/><circle cx="75.2" cy="65" r="2.6" fill="#fff"/><circle cx="45" cy="71.5" r="1.3" fill="#fff"/><circle cx="71" cy="71.5" r="1.3" fill="#fff"/><path d="M41 75 Q47 78 53 75" fill="none" stroke="${TEAR}" stroke-width="1.6" opacity=".8"/><path d="M67 75 Q73 78 79 75" fill="none" stroke="${TEAR}" stroke-width="1.6" opacity=".8"/>`,
  droopy: (p) =>
    `<ellipse cx="48" cy="70" rx="3.4" ry="3.8" fill="${p.face}"/><ellipse cx="72" cy="70" rx="3.4" ry="3.8" fill="${p.face}"/><circle cx="49" cy="68.8" r="1.1" fill="#fff"/><circle cx="73" cy="68.8" r="1.1" fill="#fff"/>`,
  halfLid: (p) =>
    `<path d="M42 69 L54 69 A6 6 0 0 1 42 69 Z" fill="${p.face}"/><path d="M66 69 L78 69 A6 6 0 0 1 66 69 Z" fill="${p.face}"/><path d="M41 68.5 L55 68.5 M65 68.5 L79 68.5" stroke="${p.face}" stroke-width="2" stroke-linecap="round"/>`,
  glasses: () =>
    `<path d="M36 62 H84 V65 Q83 76 72 76 Q63 76 61.5 66 H58.5 Q57 76 48 76 Q37 76 36 65 Z" fill="#1d1d1f"/><path d="M40 65 L46 65 L41 71 Z M66 65 L72 65 L67 71 Z" fill="#fff" opacity=".45"/>`,
};

const brows = {
  raised: (p) =>
    `<path d="M43 58 Q48 55 53 58" fill="none" stroke="${p.face}" stroke-width="2" stroke-linecap="round"/><path d="M67 56 Q72 52 77 55" fill="none" stroke="${p.face}" stroke-width="2" stroke-linecap="round"/>`,
  worried: (p) =>
    `<path d="M43 61 L53 57" fill="none" stroke="${p.face}" stroke-width="2.2" stroke-linecap="round"/><path d="M77 61 L67 57" fill="none" stroke="${p.face}" stroke-width="2.2" stroke-linecap="round"/>`,
  angry: (p) =>
    `<path d="M41 58 L54 64" fill="none" stroke="${p.face}" stroke-width="3" stroke-linecap="round"/><path d="M79 58 L66 64" fill="none" stroke="${p.face}" stroke-width="3" stroke-linecap="round"/>`,
  sad: (p) =>
    `<path d="M42 63 Q47 58 53 60" fill="none" stroke="${p.face}" stroke-width="2" stroke-linecap="round"/><path d="M78 63 Q73 58 67 60" fill="none" stroke="${p.face}" stroke-width="2" stroke-linecap="round"/>`,
  high: (p) =>
    `<path d="M41 56 Q47 52 53 55" fill="none" stroke="${p.face}" stroke-width="2" stroke-linecap="round"/><path d="M79 56 Q73 52 67 55" fill="none" stroke="${p.face}" stroke-width="2" stroke-linecap="round"/>`,
};

const mouths = {
  smile: (p) =>
    `<path d="M53 80 Q60 86 67 80" fill="none" stroke="${p.face}" stroke-width="2.4" stroke-linecap="round"/>`,
  grin: (p) =>
    `<path d="M50 79 Q60 79 70 79 Q69 91 60 91 Q51 91 50 79 Z" fill="#8c3b3b" stroke="${p.face}" stroke-width="1.8" stroke-linejoin="round"/><path d="M54 87.5 Q60 84 66 87.5 Q63 90.5 60 90.5 Q57 90.5 54 87.5 Z" fill="#f08a8a"/>`,
  flat: (p) =>
    `<path d="M56 83 L66 81" fill="none" stroke="${p.face}" stroke-width="2.4" stroke-linecap="round"/>`,
  o: (p) =>
    `<ellipse cx="60" cy="83" rx="3" ry="3.6" fill="#8c3b3b" stroke="${p.face}" stroke-width="1.6"/>`,
  bigO: (p) =>
    `<ellipse cx="60" cy="85" rx="5" ry="6.5" fill="#8c3b3b" stroke="${p.face}" stroke-width="1.8"/>`,
  wavy: (p) =>
    `<path d="M51 84 Q54.5 80 58 84 Q61.5 88 65 84 Q67.5 81 69 83" fill="none" stroke="${p.face}" stroke-width="2.2" stroke-linecap="round"/>`,
  frown: (p) =>
    `<path d="M52 86 Q60 78 68 86" fill="none" stroke="${p.face}" stroke-width="2.4" stroke-linecap="round"/>`,
  teeth: (p) =>
    `<rect x="50" y="80" width="20" height="8" rx="3" fill="#fff" stroke="${p.face}" stroke-width="1.8"/><path d="M55 80 V88 M60 80 V88 M65 80 V88 M50 84 H70" stroke="${p.face}" stroke-width="1.1"/>`,
  chew: (p) =>
    `<path d="M52 81 Q56 85 60 81 Q64 85 68 81" fill="none" stroke="${p.face}" stroke-width="2.4" stroke-linecap="round"/><circle cx="70" cy="86" r="1.2" fill="#b7793a"/><circle cx="66" cy="89" r="1" fill="#b7793a"/>`,
  smirk: (p) =>
    `<path d="M53 83 Q62 86 69 79" fill="none" stroke="${p.face}" stroke-width="2.4" stroke-linecap="round"/>`,
  drop: (p) =>
    `<path d="M51 80 Q60 78 69 80 L66 97 Q60 100 54 97 Z" fill="#8c3b3b" stroke="${p.face}" stroke-width="1.8" stroke-linejoin="round"/>`,
  tiny: (p) =>
    `<path d="M56 84 Q58 82 60 84 Q62 82 64 84" fill="none" stroke="${p.face}" stroke-width="2" stroke-linecap="round"/>`,
  wail: (p) =>
    `<path d="M50 86 Q60 74 70 86 Q60 93 50 86 Z" fill="#8c3b3b" stroke="${p.face}" stroke-width="1.8" stroke-linejoin="round"/>`,
  peace: (p) =>
    `<path d="M55 82 Q60 85 65 82" fill="none" stroke="${p.face}" stroke-width="2.2" stroke-linecap="round"/>`,
};

function star(cx, cy, r, fill, stroke = "none") {
  const pts = [];
  for (let i = 0; i < 10; i++) {
    const a = (Math.PI / 5) * i - Math.PI / 2;
    const rr = i % 2 === 0 ? r : r * 0.45;
    pts.push(`${f(cx + Math.cos(a) * rr)},${f(cy + Math.sin(a) * rr)}`);
  }
  return `<polygon points="${pts.join(" ")}" fill="${fill}" stroke="${stroke}" stroke-width="0.8" stroke-linejoin="round"/>`;
}

function sparkle(cx, cy, r, fill) {
  return `<path d="M${cx} ${cy - r} Q${cx} ${cy} ${cx + r} ${cy} Q${cx} ${cy} ${cx} ${cy + r} Q${cx} ${cy} ${cx - r} ${cy} Q${cx} ${cy} ${cx} ${cy - r} Z" fill="${fill}"/>`;
}

function text(x, y, size, fill, content, rotate = 0, weight = 800) {
  return `<text x="${x}" y="${y}" font-family="Noto Sans, DejaVu Sans, sans-serif" font-weight="${weight}" font-size="${size}" fill="${fill}" text-anchor="middle" transform="rotate(${rotate} ${x} ${y})">${content}</text>`;
}

function sweat(x, y, s = 1) {
  return `<path d="M${x} ${y} Q${x + 4 * s} ${y + 7 * s} ${x} ${y + 9 * s} Q${x - 4 * s} ${y + 7 * s} ${x} ${y} Z" fill="${TEAR}" stroke="#2f86c4" stroke-width=".8"/>`;
}

function cookie(cx, cy, r) {
  return `<circle cx="${cx}" cy="${cy}" r="${r}" fill="#d99a4e" stroke="#9a5b22" stroke-width="1.6"/><path d="M${cx + r * 0.55} ${cy - r * 0.85} A${r} ${r} 0 0 1 ${cx + r} ${cy - r * 0.1} Q${cx + r * 0.6} ${cy - r * 0.3} ${cx + r * 0.55} ${cy - r * 0.85} Z" fill="#fff1d6"/><circle cx="${cx - r * 0.4}" cy="${cy - r * 0.3}" r="${r * 0.14}" fill="#5a341a"/><circle cx="${cx + r * 0.2}" cy="${cy + r * 0.35}" r="${r * 0.15}" fill="#5a341a"/><circle cx="${cx - r * 0.25}" cy="${cy + r * 0.5}" r="${r * 0.12}" fill="#5a341a"/><circle cx="${cx + r * 0.35}" cy="${cy - r * 0.2}" r="${r * 0.11}" fill="#5a341a"/>`;
}

function confetti() {
  const bits = [
    [14, 20, "#f43f5e", 20],
    [104, 18, "#0d9488", -25],
    [18, 60, "#f59e0b", 40],
    [106, 50, "#8b5cf6", -10],
    [10, 96, "#0ea5e9", 15],
    [110, 88, "#f43f5e", 60],
    [28, 8, "#8b5cf6", -40],
    [92, 6, "#f59e0b", 30],
  ];
  return bits
    .map(
      ([x, y, c, r]) =>
        `<rect x="${x - 2.5}" y="${y - 1.2}" width="5" height="2.4" rx="1" fill="${c}" transform="rotate(${r} ${x} ${y})"/>`,
    )
    .join("");
}

// Each mood: what goes behind the body, the face and what goes in front.
const scenes = {
  idle: (p) => ({
    arms: arms(p),
    face: eyes.dot(p) + cheeks(p, 0.45) + mouths.smile(p),
  }),
  happy: (p) => ({
    arms: arms(p, "up"),
    face: eyes.closedHappy(p) + cheeks(p, 0.8) + mouths.grin(p),
    front: sparkle(16, 40, 5, GOLD) + sparkle(104, 36, 4, GOLD),
  }),
  thinking: (p) => ({
    arms: arms(p, "chin"),
    face: eyes.lookUp(p) + brows.raised(p) + mouths.flat(p),
    front:
      `<circle cx="92" cy="32" r="2.2" fill="${p.mark}" opacity=".6"/><circle cx="98" cy="24" r="3.2" fill="${p.mark}" opacity=".6"/>` +
      `<circle cx="106" cy="13" r="9" fill="#fff" stroke="${p.mark}" stroke-width="1.4"/>` +
      text(106, 18, 13, "#0d9488", "?"),
  }),
  sleepy: (p) => ({
    arms: arms(p),
    face: eyes.closedSleepy(p) + cheeks(p, 0.35) + mouths.o(p),
    front:
      text(92, 30, 12, p.mark, "Z", -10) +
      text(102, 19, 9, p.mark, "z", -10) +
      text(109, 10, 7, p.mark, "z", -10),
  }),
  alert: (p) => ({
    arms: arms(p, "up"),
    face: eyes.wide(p) + brows.high(p) + mouths.o(p),
    front:
      `<path d="M100 10 L104 10 L103 27 L101 27 Z" fill="${RED}"/><circle cx="102" cy="32" r="2.4" fill="${RED}"/>` +
      `<path d="M14 30 L22 36 M10 42 L20 44 M16 20 L23 28" stroke="${p.mark}" stroke-width="2" stroke-linecap="round"/>`,
  }),
  concerned: (p) => ({
    arms: arms(p, "front"),
    face: eyes.dot(p) + brows.worried(p) + mouths.wavy(p),
    front: sweat(86, 48, 1.1),
  }),
  excited: (p) => ({
    arms: arms(p, "up"),
    face: eyes.star() + cheeks(p, 0.75) + mouths.grin(p),
    front:
      sparkle(12, 24, 6, GOLD) +
      sparkle(108, 26, 6, GOLD) +
      sparkle(18, 100, 4, "#0d9488") +
      sparkle(104, 98, 4, "#0d9488"),
  }),
  sad: (p) => ({
    arms: arms(p),
    face: eyes.droopy(p) + brows.sad(p) + mouths.frown(p),
    back:
      `<g opacity=".9"><ellipse cx="20" cy="22" rx="12" ry="7" fill="#8b96a6"/><ellipse cx="28" cy="18" rx="9" ry="7" fill="#8b96a6"/>` +
      `<path d="M16 33 l-2 5 M23 33 l-2 5 M30 33 l-2 5" stroke="${TEAR}" stroke-width="1.8" stroke-linecap="round"/></g>`,
  }),
  angry: (p) => ({
    arms: arms(p),
    face:
      eyes.angry(p) +
      brows.angry(p) +
      mouths.teeth(p) +
      cheeks({ ...p, cheek: "#f36b5b" }, 0.6),
    front:
      `<g stroke="${RED}" stroke-width="2.6" stroke-linecap="round" fill="none"><path d="M84 44 Q88 48 92 44"/><path d="M84 52 Q88 48 92 52"/></g>` +
      `<g fill="#cbd5e1" opacity=".95"><circle cx="14" cy="40" r="5"/><circle cx="9" cy="33" r="4"/><circle cx="106" cy="62" r="5"/><circle cx="111" cy="55" r="4"/></g>` +
      `<path d="M32 60 Q40 66 33 72" fill="none" stroke="${RED}" stroke-width="1" opacity="0"/>`,
  }),
  cookieFeast: (p) => ({
    arms: arms(p, "front"),
    face: eyes.closedHappy(p) + cheeks(p, 0.8) + mouths.chew(p),
    front:
      cookie(60, 96, 13) +
      cookie(98, 32, 8) +
      `<circle cx="84" cy="92" r="1.4" fill="#b7793a"/><circle cx="38" cy="98" r="1.2" fill="#b7793a"/>`,
  }),
  streakLegend: (p) => ({
    arms: arms(p, "wave"),
    face: eyes.dot(p) + brows.raised(p) + cheeks(p, 0.5) + mouths.smirk(p),
    back:
      `<path d="M14 72 Q6 52 18 38 Q18 50 26 52 Q22 36 34 24 Q34 42 42 48 Q46 58 40 74 Z" fill="#fb923c" opacity=".95"/>` +
      `<path d="M20 72 Q16 60 24 52 Q26 60 32 62 Q34 70 30 74 Z" fill="#fde047"/>`,
    front:
      `<path d="M54 86 L50 100 M66 86 L70 100" stroke="#e2483d" stroke-width="4"/><circle cx="60" cy="98" r="8" fill="${GOLD}" stroke="#b7791f" stroke-width="1.6"/>` +
      star(60, 98, 4.5, "#fff7d6"),
  }),
  melt: (p) => ({
    custom: true,
    svg:
      `<ellipse cx="60" cy="104" rx="46" ry="5" fill="#000" opacity=".12"/>` +
      `<path d="M14 104 Q12 94 24 92 Q26 70 44 62 Q60 54 76 62 Q94 70 96 92 Q108 94 106 104 Q98 110 84 106 Q80 112 72 107 Q60 110 48 107 Q40 112 34 106 Q20 110 14 104 Z" fill="${p.body}" stroke="${p.outline}" stroke-width="2"/>` +
      `<path d="M40 106 Q40 114 44 114 Q47 114 46 107" fill="${p.body}" stroke="${p.outline}" stroke-width="1.6"/>` +
      `<path d="M76 106 Q76 116 80 116 Q83 116 82 106" fill="${p.body}" stroke="${p.outline}" stroke-width="1.6"/>` +
      clockHandsMelt(p) +
      `<g transform="translate(0 18)">${eyes.halfLid(p)}${mouths.wavy(p)}</g>` +
      sweat(88, 64, 1) +
      `<circle cx="104" cy="18" r="10" fill="#fbbf24"/><g stroke="#fbbf24" stroke-width="2.2" stroke-linecap="round"><path d="M104 2 V5 M104 31 V34 M88 18 H91 M117 18 H120 M93 7 L95 9 M113 27 L115 29 M115 7 L113 9 M95 27 L93 29"/></g>`,
  }),
  expenseShock: (p) => ({
    arms: arms(p, "up"),
    face: eyes.blank(p) + mouths.drop(p),
    back: `<path d="M34 40 H86" stroke="#7c9cc9" stroke-width="0"/>`,
    front:
      `<g transform="rotate(-12 20 48)"><rect x="6" y="38" width="26" height="16" rx="2" fill="#86efac" stroke="#15803d" stroke-width="1.4"/>${text(19, 50.5, 11, "#15803d", "$")}</g>` +
      `<g transform="rotate(14 102 44)"><rect x="89" y="36" width="26" height="16" rx="2" fill="#86efac" stroke="#15803d" stroke-width="1.4"/>${text(102, 48.5, 11, "#15803d", "$")}</g>` +
      `<g transform="rotate(-6 104 92)"><rect x="94" y="78" width="20" height="26" fill="#fff" stroke="${p.mark}" stroke-width="1.2"/><path d="M97 84 H111 M97 89 H108 M97 94 H111" stroke="#9ca3af" stroke-width="1.4"/>${text(104, 102, 6, RED, "-$$$")}</g>` +
      `<path d="M44 54 V60 M52 52 V59 M68 52 V59 M76 54 V60" stroke="#6b7fa6" stroke-width="1.6" stroke-linecap="round"/>`,
  }),
  plead: (p) => ({
    arms: arms(p, "front"),
    face: eyes.shiny(p) + brows.worried(p) + cheeks(p, 0.7) + mouths.tiny(p),
    front: sparkle(20, 44, 4, "#f9a8d4") + sparkle(100, 42, 4, "#f9a8d4"),
  }),
  cool: (p) => ({
    arms: arms(p, "wave"),
    face: eyes.glasses() + mouths.smirk(p),
    front: sparkle(80, 63, 4, "#fff") + sparkle(104, 40, 4, GOLD),
  }),
  cry: (p) => ({
    arms: arms(p),
    face:
      eyes.squeeze(p) +
      brows.sad(p) +
      mouths.wail(p) +
      `<path d="M44 74 Q40 90 42 104 L36 104 Q34 90 44 74 Z" fill="${TEAR}" opacity=".85"/>` +
      `<path d="M76 74 Q80 90 78 104 L84 104 Q86 90 76 74 Z" fill="${TEAR}" opacity=".85"/>`,
    front:
      `<ellipse cx="38" cy="108" rx="9" ry="2.6" fill="${TEAR}" opacity=".7"/><ellipse cx="82" cy="108" rx="9" ry="2.6" fill="${TEAR}" opacity=".7"/>` +
      sweat(20, 70, 0.8) +
      sweat(100, 72, 0.8),
  }),
  goodnightBlanket: (p) => ({
    arms: "",
    face: eyes.closedSleepy(p) + cheeks(p, 0.5) + mouths.peace(p),
    front:
      `<path d="M22 78 Q40 70 60 76 Q80 70 98 78 L100 104 Q60 114 20 104 Z" fill="#6d8fd8" stroke="#3f5fa8" stroke-width="1.8" stroke-linejoin="round"/>` +
      `<path d="M22 78 Q40 70 60 76 Q80 70 98 78 L98 84 Q80 76 60 82 Q40 76 22 84 Z" fill="#a9c0ef"/>` +
      `<g fill="#fff" opacity=".8"><circle cx="40" cy="94" r="1.6"/><circle cx="56" cy="100" r="1.6"/><circle cx="74" cy="93" r="1.6"/><circle cx="88" cy="100" r="1.6"/></g>` +
      `<path d="M100 8 A11 11 0 1 0 112 24 A9 9 0 1 1 100 8 Z" fill="#fcd34d"/>` +
      star(14, 16, 3.6, "#fcd34d") +
      star(22, 34, 2.4, "#fcd34d") +
      text(88, 44, 8, p.mark, "z", -10),
  }),
  celebrate: (p) => ({
    arms: arms(p, "up"),
    face: eyes.closedHappy(p) + cheeks(p, 0.8) + mouths.grin(p),
    back: confetti(),
    front:
      `<g transform="rotate(25 100 84)"><path d="M92 96 L108 96 L100 74 Z" fill="#8b5cf6" stroke="#5b21b6" stroke-width="1.2"/><path d="M94 91 L106 91" stroke="#fde047" stroke-width="2"/></g>` +
      `<path d="M94 68 Q92 58 98 54 M102 66 Q108 58 116 60 M98 64 Q100 52 108 46" fill="none" stroke="#f43f5e" stroke-width="1.8" stroke-linecap="round"/>` +
      star(112, 44, 3, GOLD) +
      star(90, 46, 2.6, "#0d9488"),
  }),
};

function clockHandsMelt(p) {
  // Hands that have slumped sideways on the flattened head.
  const pivotY = 50;
  return [
    `<rect x="58.2" y="${pivotY}" width="3.6" height="9" rx="1.4" fill="${p.outline}"/>`,
    hand(60, pivotY, -84, 19, 2.6, p.minuteHand),
    hand(60, pivotY, 96, 13, 3.6, p.hourHand),
    `<circle cx="60" cy="${pivotY}" r="3.4" fill="${p.pivot}"/>`,
    `<circle cx="60" cy="${pivotY}" r="1.3" fill="${p.body}"/>`,
  ].join("");
}

/** The whole picture for one mood and theme as an SVG document (view box 0 0 120 120). */
export function mascotSvg(mood, theme) {
  const p = palettes[theme];
  if (!p) throw new Error(`unknown theme ${theme}`);
  const scene = scenes[mood];
  if (!scene) throw new Error(`unknown mood ${mood}`);
  const s = scene(p);
  const content = s.custom
    ? s.svg
    : [
        s.back ?? "",
        body(p),
        clockHands(p, mood),
        s.arms ?? "",
        s.face ?? "",
        s.front ?? "",
      ].join("");
  return `<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="384" height="384" viewBox="0 0 120 120">${content}</svg>\n`;
}
