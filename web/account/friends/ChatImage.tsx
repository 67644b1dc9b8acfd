// The picture of a picture message: the client signs the stored picture
// afresh (or vouches for an old address on the backend); anything it refuses,
// and a picture that does not load, shows the message's text instead.

import { useEffect, useState } from 'react';
import type { ChatMessageRow, FriendsCloud } from './socialCloud';

export interface ChatImageProps {
  cloud: FriendsCloud;
  message: ChatMessageRow;
  alt: string;
}

export function ChatImage({ cloud, message, alt }: ChatImageProps) {
  // The message as first shown: later polls hand in equal copies, which need no new signature.
  const [shown] = useState(message);
  const [address, setAddress] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let alive = true;
    cloud.signChatImage(shown).then(
      (signed) => {
        if (alive) setAddress(typeof signed === 'string' && signed ? signed : null);
      },
      () => {
        if (alive) setAddress(null);
      },
    );
    return () => {
      alive = false;
    };
  }, [cloud, shown]);
  if (address && !failed)
    return <img className="friends-chat-image" src={address} alt={alt} onError={() => setFailed(true)} />;
  return <>{typeof message.content === 'string' ? message.content : ''}</>;
}
