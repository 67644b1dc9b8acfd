// One message of the user's in the chat: its text, or its photo and caption.

import type { ChatMessage } from '../../model/workspace';
import { messageThumbnail } from './thumbnail';
import { isRecord } from './assistantPageModel';

export function UserBubble({ message, photoLabel }: { message: ChatMessage; photoLabel: string }) {
  const picture = messageThumbnail(message);
  const image = isRecord(message.image) ? message.image : null;
  const caption = image && typeof image.caption === 'string' ? image.caption : '';
  const text = image ? caption || (picture ? '' : photoLabel) : message.content;
  return (
    <div className="cloud-bubble is-user" dir="auto">
      {picture ? <img className="cloud-chat-photo" src={picture} alt={photoLabel} /> : null}
      {text}
    </div>
  );
}
