// i18n-zh: inline-texts
import { useState } from 'react';
import { MascotImage } from '../../shell/kit';
import { outfitAccessories, outfitSkins, skinMood, withAccessory, withSkin, type Outfit } from './outfit';
import styles from './AssistantPage.module.css';
import { localizeZh } from '../../i18n';
import { accessoryLabel, personaGroupLabel, skinLabel, traitLabel } from './personaLabels';

export interface PersonaDocument {
  version: 3;
  persona: {
    callName?: string;
    userTitle?: string;
    autonomyMode?: string;
    styleTraits?: Record<string, number>;
    pinnedRules?: string[];
    updatedAt: string;
    [extra: string]: unknown;
  };
  memories: unknown[];
  updatedAt: string;
  [extra: string]: unknown;
}

export interface SyncedThreadDocument {
  version: 3;
  messages: unknown[];
  updatedAt: string;
  clearedAt?: string;
  [extra: string]: unknown;
}

export interface BalanceChecker {
  probeDeepSeekBalance(
    key: string,
  ): Promise<{ ok: true; totalBalance: string; currency: string } | { ok: false; error: string }>;
}

export interface PersonaPanelProps {
  cloud: BalanceChecker;
  locale: string;
  now(): number;
  initialPersonaAndMemory: PersonaDocument;
  initialThread: SyncedThreadDocument;
  initialOutfit: unknown;
  initialOwnApiKey?: string;
  onPersonaAndMemoryChange(value: PersonaDocument): void;
  onThreadChange(value: SyncedThreadDocument): void;
  onOutfitChange(value: Outfit): void;
  onOwnApiKeyChange(value: string): void;
}

export const TRAITS = ['directness', 'warmth', 'brevity', 'humor', 'proactivity'] as const;
export const defaultStyleTraits: Record<string, number> = {
  directness: 55,
  warmth: 70,
  brevity: 65,
  humor: 40,
  proactivity: 55,
};
const MAX_RULES = 20;

const TEXTS = {
  heading: ['ZorVi v3 Persona & Outfits', '圓圓 v3 人設與裝扮'],
  section: ['Call Name & 5-Axis Style', '稱呼與 5 軸個性'],
  name: ['Assistant name', '圓圓暱稱'],
  title: ['Call you', '稱呼你為'],
  suggest: ['Suggest', '建議後確認'],
  auto_safe: ['Auto-safe', '安全項目自動執行'],
  hands_off: ['Read-only', '僅對話不改資料'],
  rule: ['Add standing rule', '新增常駐規則'],
  clearThread: ['Clear synced thread ({count})', '清除對話同步 ({count})'],
  cleared: ['Cleared thread', '已清除雲端對話視窗'],
  outfits: ['Outfits', '圓圓造型裝扮'],
  key: ['Own DeepSeek API Key', '自有 DeepSeek API Key'],
  balance: ['Check Balance', '查詢餘額'],
  clear: ['Clear', '清除'],
  noAccessory: ['No accessory', '無配件'],
  failed: ['Failed', 'Failed'],
} as const;

/** The assistant's persona, rules, outfit and the user's own key. */
export function PersonaPanel(props: PersonaPanelProps) {
  const { locale, now } = props;
  const text = (key: keyof typeof TEXTS) =>
    locale.toLowerCase().startsWith('zh') ? localizeZh(locale, TEXTS[key][1]) : TEXTS[key][0];
  const [doc, setDoc] = useState(props.initialPersonaAndMemory);
  const [thread, setThread] = useState(props.initialThread);
  const [outfit, setOutfit] = useState<unknown>(props.initialOutfit);
  const [rule, setRule] = useState('');
  const [key, setKey] = useState(props.initialOwnApiKey ?? '');
  const [balance, setBalance] = useState('');
  const [notice, setNotice] = useState('');
  const [error, setError] = useState('');

  const edit = (change: (persona: PersonaDocument['persona']) => PersonaDocument['persona']) => {
    const stamp = new Date(now()).toISOString();
    const next: PersonaDocument = {
      ...doc,
      persona: change({ ...doc.persona, updatedAt: stamp }),
      updatedAt: stamp,
    };
    setDoc(next);
    props.onPersonaAndMemoryChange(next);
  };
  const traits = { ...defaultStyleTraits, ...(doc.persona.styleTraits ?? {}) };
  const rules = doc.persona.pinnedRules ?? [];
  const skin = (outfit as Outfit | null)?.skin ?? 'default';
  const accessory = (outfit as Outfit | null)?.accessory ?? '';

  const chooseOutfit = (next: Outfit) => {
    setOutfit(next);
    props.onOutfitChange(next);
  };
  const changeKey = (value: string) => {
    setKey(value);
    props.onOwnApiKeyChange(value);
  };
  const checkBalance = async () => {
    if (key.trim() === '') return;
    const answer = await props.cloud.probeDeepSeekBalance(key.trim());
    if (answer.ok) {
      setBalance(`${answer.currency || 'USD'} ${answer.totalBalance || '0'}`);
      setError('');
    } else {
      setBalance('');
      setError(answer.error || text('failed'));
    }
  };

  return (
    <section className={`cloud-review zorvi-v3-settings ${styles.persona}`} aria-label={text('heading')}>
      <header className={styles.personaHeader}>
        <span className="cloud-signin-mascot">
          <MascotImage mood={skinMood(isValidSkin(skin) ? skin : 'default')} />
        </span>
        <div>
          <h2>{text('heading')}</h2>
          <p className="cloud-muted">Processed by DeepSeek</p>
        </div>
      </header>
      <h3>{text('section')}</h3>
      <input
        aria-label={text('name')}
        placeholder={text('name')}
        value={doc.persona.callName ?? ''}
        onChange={(event) => {
          const value = event.target.value;
          edit((persona) => ({ ...persona, callName: value }));
        }}
      />
      <input
        aria-label={text('title')}
        placeholder={text('title')}
        value={doc.persona.userTitle ?? ''}
        onChange={(event) => {
          const value = event.target.value;
          edit((persona) => ({ ...persona, userTitle: value }));
        }}
      />
      <div role="radiogroup" aria-label={personaGroupLabel(locale, 'autonomy')} className={styles.autonomy}>
        {(['suggest', 'auto_safe', 'hands_off'] as const).map((mode) => (
          <label key={mode} className="cloud-switch">
            <input
              type="radio"
              name="autonomyMode"
              checked={(doc.persona.autonomyMode ?? 'suggest') === mode}
              onChange={() => edit((persona) => ({ ...persona, autonomyMode: mode }))}
            />
            {text(mode)}
          </label>
        ))}
      </div>
      <div className="traits-sliders">
        {TRAITS.map((trait) => (
          <div key={trait} className="trait-row">
            <span>{traitLabel(locale, trait)}</span>
            <input
              type="range"
              min={0}
              max={100}
              aria-label={traitLabel(locale, trait)}
              value={traits[trait]}
              onChange={(event) => {
                const value = Math.round(Number(event.target.value));
                edit((persona) => ({ ...persona, styleTraits: { ...traits, [trait]: value } }));
              }}
            />
            <output>{traits[trait]}</output>
          </div>
        ))}
      </div>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          const value = rule.trim();
          if (value === '') return;
          edit((persona) => ({ ...persona, pinnedRules: [...rules, value].slice(0, MAX_RULES) }));
          setRule('');
        }}
      >
        <input
          aria-label={text('rule')}
          placeholder={text('rule')}
          value={rule}
          onChange={(e) => setRule(e.target.value)}
        />
      </form>
      <ul aria-label={personaGroupLabel(locale, 'rules')} className={styles.reviewList}>
        {rules.map((entry, index) => (
          <li key={`${index}:${entry}`}>
            <bdi>{entry}</bdi>
            <button
              type="button"
              aria-label={`× ${entry}`}
              onClick={() =>
                edit((persona) => ({ ...persona, pinnedRules: rules.filter((_, i) => i !== index) }))
              }
            >
              ×
            </button>
          </li>
        ))}
      </ul>
      {thread.messages.length > 0 ? (
        <button
          type="button"
          onClick={() => {
            const stamp = new Date(now()).toISOString();
            const next: SyncedThreadDocument = {
              version: 3,
              messages: [],
              clearedAt: stamp,
              updatedAt: stamp,
            };
            setThread(next);
            props.onThreadChange(next);
            setNotice(text('cleared'));
          }}
        >
          {text('clearThread').replace('{count}', String(thread.messages.length))}
        </button>
      ) : null}
      <h3>{text('outfits')}</h3>
      <select
        aria-label={personaGroupLabel(locale, 'skin')}
        value={skin}
        onChange={(event) => chooseOutfit(withSkin(outfit, event.target.value))}
      >
        {outfitSkins.map((name) => (
          <option key={name} value={name}>
            {skinLabel(locale, name)}
          </option>
        ))}
      </select>
      <select
        aria-label={personaGroupLabel(locale, 'accessory')}
        value={accessory}
        onChange={(event) =>
          chooseOutfit(withAccessory(outfit, event.target.value === '' ? null : event.target.value))
        }
      >
        <option value="">{text('noAccessory')}</option>
        {outfitAccessories.map((name) => (
          <option key={name} value={name}>
            {accessoryLabel(locale, name)}
          </option>
        ))}
      </select>
      <h3>{text('key')}</h3>
      <input
        type="password"
        aria-label={text('key')}
        placeholder="sk-..."
        autoComplete="off"
        value={key}
        onChange={(event) => changeKey(event.target.value)}
      />
      <div className="cloud-actions">
        <button type="button" onClick={() => void checkBalance()}>
          {text('balance')}
        </button>
        {key !== '' ? (
          <button
            type="button"
            onClick={() => {
              changeKey('');
              setBalance('');
            }}
          >
            {text('clear')}
          </button>
        ) : null}
      </div>
      {balance ? <p className="cloud-feedback">{balance}</p> : null}
      <p role="status">{notice}</p>
      {error ? (
        <p role="alert" className="cloud-error">
          {error}
        </p>
      ) : null}
    </section>
  );
}

const isValidSkin = (skin: string) => (outfitSkins as readonly string[]).includes(skin);
