// i18n-zh: inline-texts
// The walkthrough viewer: platform tabs, topic buttons, the clip with the
// current step's title and caption, and step controls.

import { ChevronLeft, ChevronRight, Pause, Play, RotateCcw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { isLinuxPlatform, isMacPlatform } from '../bridge';
import { prefersReducedMotion, PressButton, useMediaElement, useTabPanel } from '../kit';
import { isChineseLocale, pick } from '../layout/texts';
import { localizeZh } from '../i18n';
import { stepAt, tutorialTopics, tutorialVideoPath, type TutorialPlatform } from './topics';
import { useClipSource } from './useClipSource';
import styles from './WalkthroughsPanel.module.css';

function initiallyPlaying(): boolean {
  try {
    return !prefersReducedMotion();
  } catch {
    return true;
  }
}

export function WalkthroughsPanel({ locale }: { locale: string }) {
  const [platform, setPlatform] = useState<TutorialPlatform>(() => (isMacPlatform() ? 'mac' : 'win'));
  const [topicIndex, setTopicIndex] = useState(0);
  const [step, setStep] = useState(0);
  const [playing, setPlaying] = useState(initiallyPlaying);
  const [ended, setEnded] = useState(false);
  // Closing the section (or choosing another clip) releases the clip's media pipeline at once.
  const [videoRef, attachVideo] = useMediaElement<HTMLVideoElement>();
  const chinese = isChineseLocale(locale);
  const text = (zh: string, en: string) => (chinese ? localizeZh(locale, zh) : en);
  const topic = tutorialTopics[topicIndex];
  const linux = isLinuxPlatform();
  const steps = topic.steps(platform, linux);
  const current = steps[step];
  const source = tutorialVideoPath(platform, topic.id);
  const playable = useClipSource(source);

  useEffect(() => {
    const video = videoRef.current;
    if (!video) return;
    if (playing) {
      const started = video.play?.();
      if (started && typeof started.catch === 'function') started.catch(() => undefined);
    } else {
      video.pause?.();
    }
  }, [playing, playable, videoRef]);

  const choose = (nextPlatform: TutorialPlatform, nextTopic: number) => {
    setPlatform(nextPlatform);
    setTopicIndex(nextTopic);
    setStep(0);
    setEnded(false);
  };

  const moveStep = (delta: number) => {
    const index = Math.min(steps.length - 1, Math.max(0, step + delta));
    setStep(index);
    setEnded(false);
    setPlaying(false);
    const video = videoRef.current;
    if (video) {
      video.pause?.();
      video.currentTime = steps[index].at;
    }
  };

  const onPlayButton = () => {
    if (ended) {
      setStep(0);
      setEnded(false);
      if (videoRef.current) videoRef.current.currentTime = 0;
      setPlaying(true);
      return;
    }
    setPlaying((value) => !value);
  };

  const playLabel = ended ? text('重播', 'Replay') : playing ? text('暫停', 'Pause') : text('播放', 'Play');
  const PlayIcon = ended ? RotateCcw : playing ? Pause : Play;
  // The topics and the player are the chosen platform's panel, named by its tab.
  const { tabProps, panel } = useTabPanel(platform);

  return (
    <div className={styles.panel}>
      <div className={styles.header}>
        <div role="tablist" aria-label={pick(locale, '裝置版本', 'Device platform')} className={styles.tabs}>
          {(['mac', 'win'] as const).map((value) => (
            <button
              key={value}
              type="button"
              {...tabProps(value)}
              className={platform === value ? styles.activeTab : undefined}
              onClick={() => choose(value, topicIndex)}
            >
              {value === 'mac' ? 'macOS' : linux ? 'Linux' : 'Windows'}
            </button>
          ))}
        </div>
        <p className="cloud-muted">
          {pick(
            locale,
            '真實模擬畫面自動示範 · 可暫停與前後切換步驟',
            'Real simulator walkthrough · Pause or step anytime',
          )}
        </p>
      </div>
      <div className={styles.body} {...panel}>
        <div className={styles.topics}>
          {tutorialTopics.map((entry, index) => (
            <button
              key={entry.id}
              type="button"
              aria-pressed={index === topicIndex}
              onClick={() => choose(platform, index)}
            >
              {text(entry.titleZh, entry.titleEn)}
            </button>
          ))}
        </div>
        <div className={styles.player}>
          {/* The English steps shown in a right-to-left language keep their own direction. */}
          <h3 dir="auto" className={styles.title}>
            {text(current.titleZh, current.titleEn)}
          </h3>
          <video
            ref={attachVideo}
            key={source}
            src={playable}
            muted
            playsInline
            autoPlay={playing}
            preload="metadata"
            onTimeUpdate={(event) => {
              if (!event.currentTarget.paused) setStep(stepAt(steps, event.currentTarget.currentTime));
            }}
            onEnded={() => {
              setEnded(true);
              setPlaying(false);
            }}
          />
          <p dir="auto">{text(current.captionZh, current.captionEn)}</p>
          <div className={styles.controls}>
            <PressButton disabled={step === 0} onClick={() => moveStep(-1)}>
              <ChevronLeft size={15} className="rtl-mirror" aria-hidden="true" />
              {text('上一步', 'Previous step')}
            </PressButton>
            <PressButton onClick={onPlayButton}>
              <PlayIcon size={15} aria-hidden="true" />
              {playLabel}
            </PressButton>
            <PressButton disabled={step === steps.length - 1} onClick={() => moveStep(1)}>
              {text('下一步', 'Next step')}
              <ChevronRight size={15} className="rtl-mirror" aria-hidden="true" />
            </PressButton>
            <span>
              {step + 1} / {steps.length}
            </span>
          </div>
        </div>
      </div>
    </div>
  );
}
