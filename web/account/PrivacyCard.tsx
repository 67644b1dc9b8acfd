// The privacy card: whether friends see when the user was last online.

import { useEffect, useRef, useState } from 'react';
import { cloudErrorText, type CloudUser } from '../cloud';
import { translate } from '../i18n';
import { linkedProviders } from './accountText';
import { copyText as t } from './periodText';
import type { AccountCloud } from './accountCloud';

type PresenceState = 'loading' | 'unsupported' | 'normal' | 'error';

export function PrivacyCard({
  cloud,
  locale,
  user,
  busy,
}: {
  cloud: AccountCloud;
  locale: string;
  user: CloudUser;
  busy: boolean;
}) {
  const [state, setState] = useState<PresenceState>(cloud.getPresencePrivacy ? 'loading' : 'unsupported');
  const [hidden, setHidden] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [reload, setReload] = useState(0);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (!cloud.getPresencePrivacy) return;
    let live = true;
    cloud.getPresencePrivacy().then(
      (answer) => {
        if (!live) return;
        if (answer.supported) {
          setHidden(answer.hidden === true);
          setState('normal');
        } else setState('unsupported');
      },
      () => {
        if (live) setState('error');
      },
    );
    return () => {
      live = false;
    };
  }, [cloud, reload]);

  const toggle = async (value: boolean) => {
    const previous = hidden;
    setHidden(value);
    setSaving(true);
    setError('');
    try {
      const stored = await cloud.setPresenceHidden(value);
      if (alive.current) setHidden(stored === true);
    } catch (failure) {
      if (!alive.current) return;
      setHidden(previous);
      setError(cloudErrorText(locale, failure));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return (
    <section className="profile-card privacy-linked-section" aria-labelledby="privacy-heading">
      <h3 className="profile-card-heading" id="privacy-heading">
        {t(locale, 'privacyAndLinked')}
      </h3>
      <div className="privacy-presence-block">
        {state === 'loading' && <p className="privacy-presence-loading">{t(locale, 'presenceLoading')}</p>}
        {state === 'error' && (
          <p className="privacy-presence-error">
            {t(locale, 'presenceLoadFailed')}{' '}
            <button
              type="button"
              onClick={() => {
                setState('loading');
                setReload((n) => n + 1);
              }}
            >
              {t(locale, 'retry')}
            </button>
          </p>
        )}
        {state === 'normal' && (
          <label className="cloud-switch">
            <input
              type="checkbox"
              role="switch"
              checked={hidden}
              disabled={saving || busy}
              onChange={(event) => void toggle(event.target.checked)}
            />
            <span>
              {translate(locale, 'friendSharing.hideOnlineTitle', 'Hide online status from friends')}
              <small className="cloud-muted">
                {' '}
                {translate(
                  locale,
                  'friendSharing.hideOnlineDesc',
                  'Appear offline in friend lists and shared tasks.',
                )}
              </small>
            </span>
          </label>
        )}
        {error && (
          <p className="cloud-error" role="alert">
            {error}
          </p>
        )}
      </div>
      <div className="privacy-linked-header">
        <h4>{t(locale, 'linkedAccountsTitle')}</h4>
      </div>
      <ul className="privacy-linked-grid" style={{ listStyle: 'none', padding: 0, margin: 0 }}>
        {linkedProviders(user, locale).map((provider) => (
          <li
            key={provider.id}
            data-provider={provider.id}
            className={`provider-pill${provider.linked || provider.current ? ' is-linked' : ''}`}
          >
            <span>{provider.label}</span>
            <span>
              {provider.current
                ? t(locale, 'statusCurrent')
                : provider.linked
                  ? t(locale, 'statusLinked')
                  : t(locale, 'statusUnlinked')}
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}
