// A friend's round avatar: the first character of the name upper-cased for
// the locale, or a person icon when the profile has no name.

import { UserRound } from 'lucide-react';

export function FriendAvatar({ name, locale }: { name: string; locale: string }) {
  const first = Array.from(name)[0];
  let initial = '';
  if (first) {
    try {
      initial = first.toLocaleUpperCase(locale);
    } catch {
      initial = first.toUpperCase();
    }
  }
  return (
    <span className="friends-avatar" aria-hidden="true" data-initial={initial || undefined}>
      {initial || <UserRound size={18} className="friends-person-icon" />}
    </span>
  );
}
