// Expense and income categories, and the keyword guess of a category from a title.

export type ExpenseDirection = 'expense' | 'income';

export const expenseCategories = [
  'food',
  'transport',
  'shopping',
  'daily',
  'fun',
  'housing',
  'health',
  'learning',
  'social',
  'other',
] as const;
export const incomeCategories = ['salary', 'bonus', 'gift', 'refund', 'sideJob', 'otherIncome'] as const;

export type ExpenseCategory = (typeof expenseCategories)[number] | (typeof incomeCategories)[number];

export function categoriesOf(direction: ExpenseDirection): readonly ExpenseCategory[] {
  return direction === 'income' ? incomeCategories : expenseCategories;
}

/** The category when it belongs to the direction, else "other" or "otherIncome". */
export function normalizeExpenseCategory(category: unknown, direction: ExpenseDirection): ExpenseCategory {
  const list = categoriesOf(direction);
  if (list.includes(category as ExpenseCategory)) return category as ExpenseCategory;
  return direction === 'income' ? 'otherIncome' : 'other';
}

const words = (text: string) => text.split(', ');

// Searched in this order; the first category with a keyword in the title wins.
const EXPENSE_KEYWORDS: [ExpenseCategory, string[]][] = [
  [
    'housing',
    words(
      '房租, 租金, 水電, 水电, 電費, 电费, 水費, 水费, 瓦斯, 燃氣, 燃气, 物業, 物业, 管理費, 管理费, 網費, 网费, 寬頻, 宽带, 房貸, 房贷, 差餉, 差饷, rent, mortgage, utilities, electricity, water bill, internet, wifi, 家賃, 光熱費, 월세, 관리비, 전기세',
    ),
  ],
  [
    'transport',
    words(
      '地鐵, 地铁, 捷運, 捷运, 公車, 公交, 巴士, 打車, 打车, 計程車, 计程车, 出租車, 出租车, 滴滴, 的士, 高鐵, 高铁, 火車, 火车, 機票, 机票, 加油, 油錢, 油钱, 停車, 停车, 過路費, 过路费, ETC, 八達通, 八达通, 港鐵, 港铁, 小黃, 悠遊卡, 共享單車, 单车, 單車, 船票, 渡輪, 渡轮, uber, lyft, taxi, cab, bus, metro, subway, train, flight, gas, fuel, parking, toll, grab, タクシー, 電車, バス, 택시, 지하철, 버스, 주유',
    ),
  ],
  [
    'social',
    words(
      '請客, 请客, 聚餐, 送禮, 送礼, 禮物, 礼物, 份子錢, 份子钱, 發紅包, 发红包, 給紅包, 给红包, 包紅包, 包红包, 利是, 人情, 捐款, 約會, 约会, gift, present, treat, donation, wedding, プレゼント, 선물, 축의금',
    ),
  ],
  [
    'food',
    words(
      '咖啡, 拿鐵, 拿铁, 奶茶, 早餐, 午餐, 晚餐, 早飯, 早饭, 午飯, 午饭, 晚飯, 晚饭, 宵夜, 夜宵, 外賣, 外卖, 便當, 便当, 飯, 饭, 麵, 面條, 面条, 茶, 飲料, 饮料, 水果, 零食, 蛋糕, 麵包, 面包, 星巴克, 瑞幸, 喜茶, 麥當勞, 麦当劳, 肯德基, 火鍋, 火锅, 燒烤, 烧烤, 餐廳, 餐厅, 吃, 飲茶, 饮茶, 茶餐廳, 茶餐厅, 食飯, 豆漿, 豆浆, 超市, 菜, 買菜, 买菜, 美團, 美团, 餓了麼, 饿了么, foodpanda, ubereats, 手搖, 珍奶, 雞排, 鸡排, coffee, latte, tea, breakfast, lunch, dinner, brunch, snack, snacks, food, meal, groceries, grocery, restaurant, pizza, burger, sushi, starbucks, mcdonald, boba, bagel, sandwich, takeout, drinks, コーヒー, ランチ, 朝ごはん, 昼ごはん, 夕ごはん, 弁当, 커피, 점심, 저녁, 아침, 배달',
    ),
  ],
  [
    'health',
    words(
      '醫院, 医院, 掛號, 挂号, 看病, 看醫生, 看医生, 藥, 药, 診所, 诊所, 牙醫, 牙医, 體檢, 体检, 保健, 睇醫生, 健身, 健身房, doctor, hospital, clinic, pharmacy, medicine, dentist, gym, vitamins, 病院, 薬, 병원, 약국, 헬스',
    ),
  ],
  [
    'learning',
    words(
      '書, 书, 課, 课, 學費, 学费, 補習, 补习, 培訓, 培训, 文具, 考試, 考试, 報名, 报名, book, books, course, class, tuition, textbook, udemy, exam, 授業, 책, 학원, 수업',
    ),
  ],
  [
    'fun',
    words(
      '電影, 电影, 遊戲, 游戏, 演唱會, 演唱会, 門票, 门票, KTV, 唱歌, 旅遊, 旅游, 旅行, 酒店, 飯店, 民宿, Netflix, Spotify, 會員, 会员, 訂閱, 订阅, 戲, 睇戲, 展覽, 展览, 樂園, 乐园, movie, cinema, game, games, concert, tickets, ticket, hotel, travel, trip, subscription, steam, 映画, ゲーム, 영화, 게임, 여행',
    ),
  ],
  [
    'shopping',
    words(
      '淘寶, 淘宝, 京東, 京东, 拼多多, 蝦皮, 虾皮, 網購, 网购, 衣服, 褲子, 裤子, 鞋, 包包, 化妝品, 化妆品, 購物, 购物, 手機, 手机, 耳機, 耳机, 電腦, 电脑, 杯子, 優衣庫, 优衣库, IKEA, 宜家, 天貓, 天猫, momo, amazon, clothes, shoes, shirt, jacket, shopping, phone, laptop, headphones, mug, uniqlo, 買い物, 옷, 신발, 쇼핑, 쿠팡',
    ),
  ],
  [
    'daily',
    words(
      '日用品, 洗髮, 洗发, 牙膏, 衛生紙, 卫生纸, 紙巾, 纸巾, 洗衣, 理髮, 理发, 剪髮, 剪发, 話費, 话费, 電話費, 充值, 快遞, 快递, 寄件, 洗衣精, 洗衣液, 電池, 电池, toiletries, shampoo, toothpaste, tissues, laundry, haircut, phone bill, postage, shipping, 日用品, 散髪, 생필품, 미용실',
    ),
  ],
];

const INCOME_KEYWORDS: [ExpenseCategory, string[]][] = [
  [
    'refund',
    words(
      '退款, 退錢, 退钱, 退費, 退费, 報銷, 报销, 返現, 返现, refund, reimbursement, cashback, 返金, 환불',
    ),
  ],
  ['bonus', words('獎金, 奖金, 年終, 年终, 花紅, 分紅, 分红, bonus, ボーナス, 보너스')],
  ['gift', words('紅包, 红包, 利是, 禮金, 礼金, 壓歲錢, 压岁钱, red packet, gift, お年玉, 용돈, 세뱃돈')],
  [
    'salary',
    words(
      '薪水, 工資, 工资, 發薪, 发薪, 人工, 出糧, 出粮, 月薪, salary, paycheck, payroll, wage, wages, 給料, 월급',
    ),
  ],
  [
    'sideJob',
    words('兼職, 兼职, 外快, 副業, 副业, 接案, 稿費, 稿费, freelance, side job, gig, 副業, 부업, 알바'),
  ],
];

const PRINTABLE_ASCII = /^[\x20-\x7e]+$/;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

type Matcher = (title: string) => boolean;

function matcherOf(keyword: string): Matcher {
  if (!PRINTABLE_ASCII.test(keyword)) return (title) => title.includes(keyword);
  // ASCII keywords match whole words: no letter A–Z right before or after.
  const pattern = new RegExp(`(?<![A-Za-z])${escapeRegExp(keyword)}(?![A-Za-z])`, 'i');
  return (title) => pattern.test(title);
}

const compile = (table: [ExpenseCategory, string[]][]) =>
  table.map(([category, keywords]) => [category, keywords.map(matcherOf)] as const);
const EXPENSE_MATCHERS = compile(EXPENSE_KEYWORDS);
const INCOME_MATCHERS = compile(INCOME_KEYWORDS);

/** The first category whose keyword the title holds, else other or otherIncome (not guessed). */
export function guessExpenseCategory(
  title: unknown,
  direction: ExpenseDirection,
): { category: ExpenseCategory; guessed: boolean } {
  const text = typeof title === 'string' ? title : '';
  for (const [category, matchers] of direction === 'income' ? INCOME_MATCHERS : EXPENSE_MATCHERS) {
    if (matchers.some((match) => match(text))) return { category, guessed: true };
  }
  return { category: direction === 'income' ? 'otherIncome' : 'other', guessed: false };
}
