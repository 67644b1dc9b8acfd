import { useEffect, useState } from 'react';
import { isDesktop } from '../../bridge';

/**
 * The address the clip's video element plays. The desktop host's web view
 * plays media only from blob, data, file and http(s) addresses, not from the
 * program's own scheme, so there the clip is read whole (they are small) and
 * played from a blob address, which also seeks; a browser plays the path.
 */
export function useClipSource(path: string): string | undefined {
  const throughBlob = isDesktop();
  const [loaded, setLoaded] = useState<{ path: string; url: string } | null>(null);

  useEffect(() => {
    if (!throughBlob) return;
    let current = true;
    let url: string | null = null;
    fetch(path)
      .then((response) => (response.ok ? response.blob() : Promise.reject(new Error(`clip ${response.status}`))))
      .then((blob) => {
        if (!current) return;
        url = URL.createObjectURL(blob);
        setLoaded({ path, url });
      })
      .catch((error: unknown) => console.error('The walkthrough clip could not be loaded:', error));
    return () => {
      current = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [path, throughBlob]);

  if (!throughBlob) return path;
  return loaded?.path === path ? loaded.url : undefined;
}
