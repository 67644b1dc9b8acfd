export { PhotoGridEvidenceError, applyClassGridEvidence, isRoomConfirmed, weekdayNames } from './classGrid';
