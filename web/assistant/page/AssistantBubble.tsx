// One reply of the assistant in the chat: the mascot beside its text, and
// under it, when the permission switches held a change back, where they are.

import { MascotImage } from '../../shell/kit';
import { PermissionNotice } from './PermissionNotice';

export function AssistantBubble({
  reply,
  locale,
  onOpenPermissions,
}: {
  reply: { text: string; blocked: boolean };
  locale: string;
  onOpenPermissions?: () => void;
}) {
  return (
    <div className="cloud-message is-assistant">
      <span className="cloud-bubble-avatar">
        <MascotImage mood="idle" />
      </span>
      <div className="cloud-bubble is-assistant" dir="auto">
        {reply.text}
        {reply.blocked ? <PermissionNotice locale={locale} onOpen={onOpenPermissions} /> : null}
      </div>
    </div>
  );
}
