import { mountPage } from '../boot/mountPage';
import '../styles/tokens.css';
import './widget.css';
import { Widget } from './Widget';

mountPage(<Widget />);
