// A confirmation that must outlive the panel that earned it. A verified reset
// code signs the user in, which switches the workspace owner, and the settings
// page is rebuilt for the new owner while the reset is still finishing: the
// text is handed to the panel shown for that owner, whichever mounts first.

import { useEffect } from 'react';

interface Carried {
  owner: string;
  text: string;
}

interface Channel {
  carried: Carried | null;
  listeners: Set<() => void>;
}

// One channel per cloud client, so separate clients (tests, windows) never see each other's texts.
const channels = new WeakMap<object, Channel>();

function channelOf(cloud: object): Channel {
  let channel = channels.get(cloud);
  if (!channel) {
    channel = { carried: null, listeners: new Set() };
    channels.set(cloud, channel);
  }
  return channel;
}

/** Hands the text to the panel of that owner: one already shown, or the next one to mount. */
export function carryPanelNotice(cloud: object, owner: string, text: string): void {
  const channel = channelOf(cloud);
  channel.carried = { owner, text };
  for (const listener of [...channel.listeners]) listener();
}

/** Shows each text carried to the owner this panel was made for (`show` must be stable), taking it once. */
export function useCarriedPanelNotice(cloud: object, owner: string, show: (text: string) => void): void {
  useEffect(() => {
    const channel = channelOf(cloud);
    const take = () => {
      if (channel.carried?.owner !== owner) return;
      show(channel.carried.text);
      channel.carried = null;
    };
    take();
    channel.listeners.add(take);
    return () => {
      channel.listeners.delete(take);
    };
  }, [cloud, owner, show]);
}
